/*
 * Turns reads, writes and removals of one keychain item into method calls on a channel, with the
 * item's key in a JSON argument object. Nothing is caught here, so a failing call passes on to
 * whoever awaits the operation.
 */
#include "app/accounts/macos_credential_store.h"

namespace kelto {

MacOSCredentialStore::MacOSCredentialStore(QString key, Messenger* messenger)
    : m_key(std::move(key)), m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

QCoro::Task<std::optional<QString>> MacOSCredentialStore::read(bool interactive) const {
    Json args = Json::object();
    args["key"] = m_key.toStdString();
    args["interactive"] = interactive;
    const QString method = QStringLiteral("read");
    auto call = m_channel.invokeMethod(method, args);
    const Json reply = co_await call;
    // A null reply becomes an empty optional, while a number or an object throws, so a caller can
    // tell no value from a malformed reply.
    if (reply.is_null()) co_return std::nullopt;
    if (!reply.is_string()) throw FormatError(QStringLiteral("Unexpected keychain reply"));
    co_return jsonToQString(reply.get<std::string>());
}

QCoro::Task<void> MacOSCredentialStore::write(QString value) const {
    Json args = Json::object();
    args["key"] = m_key.toStdString();
    args["value"] = value.toStdString();
    const QString method = QStringLiteral("write");
    auto call = m_channel.invokeMethod(method, args);
    co_await call;
}

QCoro::Task<void> MacOSCredentialStore::remove() const {
    Json args = Json::object();
    args["key"] = m_key.toStdString();
    const QString method = QStringLiteral("delete");
    auto call = m_channel.invokeMethod(method, args);
    co_await call;
}

}  // namespace kelto
