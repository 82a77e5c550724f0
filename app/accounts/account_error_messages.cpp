/*
 * Turns a failure into the one sentence shown to the user. Types are tested before text: the
 * keychain code, then AuthException, whose own message passes through, then the failure's
 * lower-cased wording, matched against groups of needles in a fixed order. The exception_ptr
 * overloads rethrow to get the concrete type back and hand it to the reference overloads.
 */
#include "app/accounts/account_error_messages.h"

#include "app/accounts/auth_exception.h"
#include "engine/failure.h"
#include "engine/method_channel.h"

namespace kelto {

namespace {

// Prefers toString() because AccountTransportError returns its full "SocketException: …" message
// there, the wording matched further down.
QString textOf(const std::exception& failure) {
    if (const auto* f = dynamic_cast<const Failure*>(&failure)) return f->toString();
    return QString::fromUtf8(failure.what());
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle))) return true;
    }
    return false;
}

}  // namespace

bool isKeychainUnavailable(const std::exception& failure) {
    const auto* error = dynamic_cast<const ChannelError*>(&failure);
    return error && error->code() == QLatin1String("keychain_unavailable");
}

bool isKeychainUnavailable(const std::exception_ptr& failure) {
    try {
        // The pointer must hold an exception; rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return isKeychainUnavailable(e);
    } catch (...) {
        // Not a channel error.
    }
    return false;
}

QString safeAccountErrorMessage(const std::exception& failure) {
    if (isKeychainUnavailable(failure)) return QStringLiteral("无法读取系统钥匙串。你可以恢复已有登录，或重新登录。");
    if (const auto* auth = dynamic_cast<const AuthException*>(&failure)) return auth->message();
    const QString lower = textOf(failure).toLower();
    // Needles must be lower case, as the text is. This group goes before the status numbers
    // because transport texts carry a port: "socketexception: …, port: 4031" also contains "403",
    // yet is a network failure.
    if (containsAny(lower, {"socketexception", "connection refused", "connection reset", "errno", "failed host lookup",
                            "network is unreachable", "timed out", "timeoutexception"})) {
        return QStringLiteral("暂时无法连接账号服务。请检查网络后重试，已有本地会话不会因此被删除。");
    }
    if (containsAny(lower, {"401", "unauthorized"})) return QStringLiteral("登录状态已失效，请重新登录并授权。");
    if (containsAny(lower, {"403", "forbidden"}))
        return QStringLiteral("当前账号没有 Kelto 授权，请在浏览器中完成授权。");
    if (lower.contains(QLatin1String("429"))) return QStringLiteral("账号服务请求过于频繁，请稍后重试。");
    return QStringLiteral("账号服务暂时不可用，请稍后重试。");
}

QString safeAccountErrorMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return safeAccountErrorMessage(e);
    } catch (...) {
        // Not an exception type of ours or the library's: say only the generic sentence.
        return QStringLiteral("账号服务暂时不可用，请稍后重试。");
    }
}

}  // namespace kelto
