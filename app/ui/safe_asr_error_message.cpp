/*
 * Turns a speech-recognition error into one sentence for the user. An exception is first reduced
 * to text, the text is masked, and the masked text is searched for known markers. Only when none
 * is found does the masked text itself appear in the message.
 */
#include "app/ui/safe_asr_error_message.h"

#include <QRegularExpression>

#include "engine/failure.h"
#include "engine/text.h"

namespace kelto {

namespace {

const QRegularExpression& bearerPattern() {
    static const QRegularExpression re(QStringLiteral("Bearer[" KELTO_ECMA_SPACE "]+[A-Za-z0-9_\\-./+=]{16,}"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& assignmentPattern() {
    static const QRegularExpression re(
        QStringLiteral("(api[_-]?key|token|secret|password|credential|authorization)[" KELTO_ECMA_SPACE
                       "]*[:=][" KELTO_ECMA_SPACE "]*[\"']?[A-Za-z0-9_\\-./+=]{8,}[\"']?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

QString redactErrorSecrets(const QString& text) {
    QString out = text;
    // In "Authorization: Bearer ..." the word Bearer has six characters, too few for the
    // assignment pattern's value, so this pass is the one that masks a token of 16 or more
    // characters.
    out.replace(bearerPattern(), QStringLiteral("Bearer [REDACTED]"));
    // The captured word is kept but the separator becomes "=": "api_key: abcd1234" turns into
    // "api_key=[REDACTED]".
    out.replace(assignmentPattern(), QStringLiteral("\\1=[REDACTED]"));
    return out;
}

QString safeAsrErrorMessage(const QString& errorText) {
    const QString redacted = redactErrorSecrets(errorText);
    // The first match wins, so a text with both 401 and 500 gets the authentication sentence.
    if (redacted.contains(QLatin1String("microphone_denied")))
        return QStringLiteral("麦克风权限未授权，请在系统设置中允许。");
    if (redacted.contains(QLatin1String("401")) || redacted.contains(QLatin1String("auth_error")))
        return QStringLiteral("语音服务认证失败，请检查配置。");
    if (redacted.contains(QLatin1String("429")) || redacted.contains(QLatin1String("rate_limited")))
        return QStringLiteral("语音服务请求过于频繁，请稍后重试。");
    if (redacted.contains(QLatin1String("500")) || redacted.contains(QLatin1String("server_error")))
        return QStringLiteral("语音服务暂时不可用，请稍后重试。");
    return QStringLiteral("语音识别失败：") + redacted;
}

QString errorTextForm(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->toString();
    return QString::fromUtf8(error.what());
}

QString safeAsrErrorMessage(const std::exception& error) { return safeAsrErrorMessage(errorTextForm(error)); }

}  // namespace kelto
