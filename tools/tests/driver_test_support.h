#pragma once

// What the driver tests share: the release server stand-in over HTTPS with a
// certificate made for the test, the stand-in bundles of the build tree and
// the bundle maker.

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "engine/json.h"
#include "tools/kelto_driver_download.h"
#include "tools/tests/tool_test_support.h"

namespace kelto::test {

// build/standins/outside-driver/<relative>.
QString outsideDriver(const QString& relative);
// The test publisher's public key (32 bytes).
QByteArray publisherKey();
// The SHA-256 of a file, lower-case hex, as sha256sum prints it.
QString sha256sum(const QString& path);
// Runs kelto-driver-bundle; true when it succeeded.
bool driverBundle(const QStringList& arguments);
// `cp -a`.
bool copyTree(const QString& from, const QString& to);

class ReleaseServer {
public:
    static constexpr const char* kSourcePath =
        "/trycua/cua/releases/download/cua-driver-rs-v0.26.1/cua-driver-rs-0.26.1-darwin-universal.tar.gz";

    // Serves `archive` at the source path.
    explicit ReleaseServer(const QString& archive);
    ~ReleaseServer();
    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    QString source() const;
    // The download settings that reach this server: its port allowed, its
    // certificate trusted, the archive's size and digest, time-outs on `clock`.
    KeltoDriverDownload::Configuration configuration(Clock* clock) const;

    void script(const Json& plan);
    // The requests so far.
    Json log();

private:
    QByteArray control(const QStringList& curlArguments);

    QTemporaryDir m_dir;
    QString m_archive;
    std::unique_ptr<Child> m_server;
    QList<QSslCertificate> m_certificate;
    int m_port = 0;
};

}  // namespace kelto::test
