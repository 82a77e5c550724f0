#pragma once
// Test equipment: a notification server owning org.freedesktop.Notifications
// on the test's session bus, over a connection of its own. It logs Notify and
// CloseNotification, answers CloseNotification with NotificationClosed, and
// emits ActionInvoked on command.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kelto::test {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notified {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;
    bool registered() const { return m_registered; }

    // Emits ActionInvoked(id, action) now.
    void invoke(uint id, const QString& action = QStringLiteral("default"));

    std::vector<Notified> notified;
    std::vector<uint> closed;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_next = 0;
};

}  // namespace kelto::test
