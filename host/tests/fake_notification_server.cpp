/*
 * Stands in for the desktop's notification service, so that tests can see what a client sends and
 * answer as a user would. The constructor opens a private session bus connection, exports the
 * slots and claims the service name; registered() tells whether all of that worked. Calls arriving
 * over the bus are logged in the public vectors, and signals go back over the same connection.
 */
#include "host/tests/fake_notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace kelto::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// connectToBus hands back an existing connection when the name is already known, so each server
// needs a new one: "fake-notifications-1", then "fake-notifications-2".
QString connectionName() {
    static int count = 0;
    return QStringLiteral("fake-notifications-%1").arg(++count);
}

}  // namespace

FakeNotificationServer::FakeNotificationServer()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())) {
    // The object is registered before the service name, so a client that sees the name finds the
    // object behind it. The first failing step skips the rest.
    m_registered = m_connection.isConnected() &&
                   m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                   m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_connection.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connection.name());
}

void FakeNotificationServer::invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_connection.send(signal);
}

uint FakeNotificationServer::Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap&, int) {
    // A replacement keeps its id and leaves the counter alone: replacesId 0 gives 1, then 2, while
    // replacesId 1 gives 1 again.
    const uint id = replacesId != 0 ? replacesId : ++m_next;
    notified.push_back({id, replacesId, summary, body, actions});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    closed.push_back(id);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    // The cast makes the second argument an unsigned D-Bus integer like the id.
    signal << id << uint(3);
    m_connection.send(signal);
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Kelto tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

}  // namespace kelto::test
