#pragma once

// The interface end of one guest's channel "kelto/kuv/<id>" for one app
// session: starts the guest, sends its requests to the service as
// "guest.call", forwards the session's service events, and tracks whether
// the guest is ready or stopped.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "app/jorv/jorv_service_controller.h"
#include "engine/method_channel.h"

namespace kelto {

class JorvGuestChannel final : public QObject {
    Q_OBJECT
public:
    static inline const QString kStoppedText = QStringLiteral("应用界面已停止。关闭后可重新打开，已提交的数据仍保留。");
    static inline const QString kStartFailedText = QStringLiteral("无法打开应用容器。");

    JorvGuestChannel(QString instanceId, JorvServiceController* service, QString sessionId, Messenger* messenger,
                     QObject* parent = nullptr);
    ~JorvGuestChannel() override;

    const QString& instanceId() const { return m_instanceId; }
    const QString& sessionId() const { return m_sessionId; }
    bool ready() const { return m_ready; }
    bool stopped() const { return m_stopped; }
    const std::optional<QString>& failure() const { return m_failure; }
    bool attached() const { return m_channel.has_value(); }

    // Binds "kelto/kuv/<viewId>" and starts the guest; once only.
    void attach(const QString& viewId);
    void dispose();

signals:
    void changed();

private:
    bool isCurrent(const QString& channel) const;
    QCoro::Task<Json> handle(QString channel, QString method, Json arguments);
    void stop(const QString& text);
    void forward(const Json& event);

    QString m_instanceId;
    QPointer<JorvServiceController> m_service;
    QString m_sessionId;
    Messenger* m_messenger;
    std::optional<MethodChannel> m_channel;
    QMetaObject::Connection m_events;
    bool m_ready = false;
    bool m_stopped = false;
    std::optional<QString> m_failure;
    bool m_disposed = false;
};

}  // namespace kelto
