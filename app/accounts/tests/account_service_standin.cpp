#include "app/accounts/tests/account_service_standin.h"

#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <stdexcept>

#include "engine/testing/test_support.h"

namespace kelto::test {

AccountServiceStandIn::AccountServiceStandIn() {
    // Keeps a proxy configured on the machine out of these loopback requests.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_process.setProgram(QStringLiteral("node"));
    m_process.setArguments({sourceDir() + QStringLiteral("/standins/account-service/server.js")});
    // Standard error goes to the test's own output, leaving standard output for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10'000)) throw std::runtime_error("account service stand-in did not start");
    // One read may bring only part of a line, so this waits until a whole one is there.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000)) throw std::runtime_error("account service stand-in printed no port");
    }
    m_port = m_process.readLine().trimmed().toInt();
}

AccountServiceStandIn::~AccountServiceStandIn() {
    // Ends the child's standard input and gives it three seconds to exit before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3'000)) {
        m_process.kill();
        m_process.waitForFinished(3'000);
    }
}

Json AccountServiceStandIn::control(const QByteArray& method, const QString& path, const Json& body) {
    // The coroutine lambda captures nothing and takes its values as parameters, because parameters
    // are kept in the coroutine frame while captures are not.
    auto run = [](QNetworkAccessManager* network, QNetworkRequest request, QByteArray method,
                  QByteArray payload) -> QCoro::Task<QByteArray> {
        QNetworkReply* reply = network->sendCustomRequest(request, method, payload);
        auto finished = qCoro(reply).waitForFinished();
        co_await finished;
        // Deletion waits for the event loop, so the reply can still be read on the next line.
        reply->deleteLater();
        co_return reply->readAll();
    };
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A null body sends no bytes at all, not the text "null".
    const QByteArray payload = body.is_null() ? QByteArray() : dumpJsonBytes(body);
    const QByteArray reply = await(run(&m_network, request, method, payload));
    return parseJson(reply);
}

void AccountServiceStandIn::script(const QString& path, Json reply) {
    // The path travels inside the reply object, replacing one the caller may have set.
    reply["path"] = path.toStdString();
    control("POST", QStringLiteral("/__control/script"), reply);
}

Json AccountServiceStandIn::log() { return control("GET", QStringLiteral("/__control/log"), nullptr); }

Json AccountServiceStandIn::requestsTo(const QString& path) {
    Json out = Json::array();
    for (const Json& entry : log()) {
        if (entry.value("path", std::string()) == path.toStdString()) out.push_back(entry);
    }
    return out;
}

}  // namespace kelto::test
