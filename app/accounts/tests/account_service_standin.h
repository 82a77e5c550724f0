#pragma once
// The account service stand-in as a real process on 127.0.0.1.
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

#include "engine/json.h"

namespace kelto::test {

class AccountServiceStandIn {
public:
    AccountServiceStandIn();
    ~AccountServiceStandIn();
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Queues the next reply of `path`: {"status", "body", "headDelayMs", ...}.
    void script(const QString& path, Json reply);
    // Every request so far. Holds secrets: compare, never print.
    Json log();
    // The logged requests to `path`.
    Json requestsTo(const QString& path);

private:
    Json control(const QByteArray& method, const QString& path, const Json& body);
    QProcess m_process;
    QNetworkAccessManager m_network;
    int m_port = 0;
};

}  // namespace kelto::test
