#pragma once

// The boundary between the interface code and the native host: named method
// channels carrying JSON arguments and results. Each channel has a handler on
// each side; a call from one side runs the other side's handler.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

// A failure answered by a handler: a stable code, a message and details.
// Text form as the interface code classifies it:
// "PlatformException(code, message, details, null)".
class ChannelError : public Failure {
public:
    ChannelError(QString code, QString message, Json details = nullptr);
    const Json& details() const { return m_details; }
    QString toString() const override;

private:
    Json m_details;
};

// The answer to a method that no handler implements. Kept apart from
// ChannelError: it is not a failure the handler chose.
class MethodNotImplemented : public Failure {
public:
    MethodNotImplemented(QString channel, QString method);
    const QString& channel() const { return m_channel; }
    const QString& method() const { return m_method; }
    QString toString() const override;

private:
    QString m_channel;
    QString m_method;
};

enum class ChannelSide { Host, Interface };

// A handler gets the method name and its arguments and answers a JSON value,
// throws ChannelError, or throws MethodNotImplemented for a method it lacks.
using MethodHandler = std::function<QCoro::Task<Json>(const QString& method, const Json& arguments)>;

// The channel registry of one engine. The main window and the studio window
// each have one; a runner has its own.
class Messenger : public QObject {
    Q_OBJECT
public:
    explicit Messenger(QObject* parent = nullptr);
    ~Messenger() override;

    void setHandler(ChannelSide side, const QString& channel, MethodHandler handler);
    bool hasHandler(ChannelSide side, const QString& channel) const;
    // Channels with a handler on `side`, in the order they were first registered.
    QStringList channels(ChannelSide side) const;

    // Runs the handler on the side opposite `from`.
    QCoro::Task<Json> send(ChannelSide from, QString channel, QString method, Json arguments);

signals:
    void handlerRegistered(ChannelSide side, const QString& channel);

private:
    struct Entry {
        QString name;
        MethodHandler handler;
    };
    std::vector<Entry> m_host;
    std::vector<Entry> m_interface;
    std::vector<Entry>& table(ChannelSide side) { return side == ChannelSide::Host ? m_host : m_interface; }
    const std::vector<Entry>& table(ChannelSide side) const { return side == ChannelSide::Host ? m_host : m_interface; }
};

// One end of a named channel.
class MethodChannel {
public:
    MethodChannel(QString name, Messenger* messenger, ChannelSide side);

    const QString& name() const { return m_name; }
    ChannelSide side() const { return m_side; }

    QCoro::Task<Json> invokeMethod(const QString& method, const Json& arguments = nullptr) const;
    void setMethodCallHandler(MethodHandler handler) const;

private:
    QString m_name;
    QPointer<Messenger> m_messenger;
    ChannelSide m_side;
};

}  // namespace kelto
