/*
 * Routes calls between two handler tables, one per side. MethodChannel::invokeMethod() passes its
 * own side to Messenger::send(), which looks in the other side's table, so a channel never reaches
 * the handler it set itself. Both are coroutines: a missing handler or a destroyed messenger shows
 * up as MethodNotImplemented when the task is awaited, not at the call.
 */
#include "engine/method_channel.h"

namespace kelto {

ChannelError::ChannelError(QString code, QString message, Json details)
    : Failure(std::move(code), std::move(message)), m_details(std::move(details)) {}

QString ChannelError::toString() const {
    const QString details = m_details.is_null() ? QStringLiteral("null") : jsonTextForm(m_details);
    // The three-string arg() fills all places in one pass, so a "%3" inside the message stays
    // plain text.
    return QStringLiteral("PlatformException(%1, %2, %3, null)").arg(code(), message(), details);
}

// The base is built before the members, so the text reads both strings before they are moved away.
MethodNotImplemented::MethodNotImplemented(QString channel, QString method)
    : Failure(QStringLiteral("not_implemented"),
              QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel)),
      m_channel(std::move(channel)),
      m_method(std::move(method)) {}

QString MethodNotImplemented::toString() const { return QStringLiteral("MissingPluginException(") + message() + ')'; }

Messenger::Messenger(QObject* parent) : QObject(parent) {}
Messenger::~Messenger() = default;

// An empty handler removes the channel. Replacing one keeps its place in the order and emits
// nothing; only a new entry emits handlerRegistered, which includes one set again after removal.
void Messenger::setHandler(ChannelSide side, const QString& channel, MethodHandler handler) {
    auto& entries = table(side);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->name == channel) {
            if (handler) {
                it->handler = std::move(handler);
            } else {
                entries.erase(it);
            }
            return;
        }
    }
    if (!handler) return;
    entries.push_back({channel, std::move(handler)});
    emit handlerRegistered(side, channel);
}

bool Messenger::hasHandler(ChannelSide side, const QString& channel) const {
    for (const auto& e : table(side)) {
        if (e.name == channel) return true;
    }
    return false;
}

QStringList Messenger::channels(ChannelSide side) const {
    QStringList names;
    for (const auto& e : table(side)) names << e.name;
    return names;
}

QCoro::Task<Json> Messenger::send(ChannelSide from, QString channel, QString method, Json arguments) {
    const ChannelSide to = from == ChannelSide::Host ? ChannelSide::Interface : ChannelSide::Host;
    MethodHandler handler;
    for (const auto& e : table(to)) {
        if (e.name == channel) handler = e.handler;
    }
    if (!handler) throw MethodNotImplemented(channel, method);
    // The handler is copied: it may replace itself while it runs.
    co_return co_await handler(method, arguments);
}

MethodChannel::MethodChannel(QString name, Messenger* messenger, ChannelSide side)
    : m_name(std::move(name)), m_messenger(messenger), m_side(side) {}

// The task starts running at once and send() takes its arguments by value, so neither reference is
// read after the first suspension.
QCoro::Task<Json> MethodChannel::invokeMethod(const QString& method, const Json& arguments) const {
    QPointer<Messenger> messenger = m_messenger;
    const QString name = m_name;
    if (!messenger) throw MethodNotImplemented(name, method);
    co_return co_await messenger->send(m_side, name, method, arguments);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const {
    if (m_messenger) m_messenger->setHandler(m_side, m_name, std::move(handler));
}

}  // namespace kelto
