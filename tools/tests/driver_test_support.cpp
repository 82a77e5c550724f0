#include "tools/tests/driver_test_support.h"

#include <QFile>
#include <QFileInfo>

namespace kelto::test {

QString outsideDriver(const QString& relative) {
    return binaryDir() + QStringLiteral("/standins/outside-driver/") + relative;
}

QByteArray publisherKey() {
    return QByteArray::fromHex(readFile(outsideDriver(QStringLiteral("publisher.hex"))).trimmed());
}

QString sha256sum(const QString& path) {
    const ChildResult result = runChild(QStringLiteral("sha256sum"), {path}, 60000);
    return QString::fromLatin1(result.out.left(64));
}

bool driverBundle(const QStringList& arguments) {
    const ChildResult result = runChild(program(QStringLiteral("kelto-driver-bundle")), arguments);
    return result.finished && result.exitCode == 0;
}

bool copyTree(const QString& from, const QString& to) {
    const ChildResult result = runChild(QStringLiteral("cp"), {"-a", from, to});
    return result.finished && result.exitCode == 0;
}

ReleaseServer::ReleaseServer(const QString& archive) : m_archive(archive) {
    const QString key = m_dir.path() + "/key.pem";
    const QString cert = m_dir.path() + "/cert.pem";
    const ChildResult made = runChild(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
         cert, "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (made.exitCode != 0) return;
    m_certificate = QSslCertificate::fromPath(cert);
    ChildOptions options;
    options.keepInputOpen = true;
    m_server = std::make_unique<Child>(
        QStringLiteral("node"),
        QStringList{sourceDir() + "/standins/driver-release/server.js", key, cert, archive, QLatin1String(kSourcePath)},
        options);
    if (m_server->waitForLines(1)) m_port = m_server->output().trimmed().toInt();
}

ReleaseServer::~ReleaseServer() {
    if (m_server) m_server->closeInput();
}

QString ReleaseServer::source() const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(kSourcePath));
}

KeltoDriverDownload::Configuration ReleaseServer::configuration(Clock* clock) const {
    KeltoDriverDownload::Configuration c;
    c.source = QUrl(source());
    c.assetHost = QStringLiteral("localhost");
    c.allowedPort = m_port;
    c.trustedRoots = m_certificate;
    c.bytes = QFileInfo(m_archive).size();
    c.digest = sha256sum(m_archive);
    c.clock = clock;
    return c;
}

QByteArray ReleaseServer::control(const QStringList& curlArguments) {
    QStringList arguments{"--cacert", m_dir.path() + "/cert.pem"};
    arguments << curlArguments;
    return runCurl(arguments).body;
}

void ReleaseServer::script(const Json& plan) {
    control({"-X", "POST", "--data-binary", QString::fromUtf8(dumpJsonBytes(plan)),
             QStringLiteral("https://127.0.0.1:%1/__control/script").arg(m_port)});
}

Json ReleaseServer::log() {
    return parseJson(control({QStringLiteral("https://127.0.0.1:%1/__control/log").arg(m_port)}));
}

}  // namespace kelto::test
