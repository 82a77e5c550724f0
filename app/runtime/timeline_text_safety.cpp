#include "app/runtime/timeline_text_safety.h"

#include <QRegularExpression>

#include "engine/text.h"

namespace kelto {

namespace {


constexpr qsizetype kMaxTextUnits = 12000;
constexpr int kMaxItems = 40;
constexpr int kMaxDepth = 5;

const QString kTruncated = QStringLiteral("[内容已截断]");
const QString kRedacted = QStringLiteral("[redacted]");

bool oneOf(const QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == QLatin1String(w)) return true;
    }
    return false;
}

}  // namespace

QString timelineRedact(const QString& input) {
    static const QRegularExpression bearer(QStringLiteral("\\bBearer[" KELTO_ECMA_SPACE "]+[^" KELTO_ECMA_SPACE "\"']+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyValue(
        QStringLiteral("(api[_-]?key|access[_-]?token|refresh[_-]?token|password|secret|authorization)[" KELTO_ECMA_SPACE "]"
                       "*[=:][" KELTO_ECMA_SPACE "]*[\"']?[^" KELTO_ECMA_SPACE "\"'&,}]+"),
        QRegularExpression::CaseInsensitiveOption);
    // The widespread provider secret-key form.
    static const QRegularExpression providerKey(QStringLiteral("\\bsk-[A-Za-z0-9_-]{12,}"));

    QString text = input;
    text.replace(bearer, QStringLiteral("Bearer [redacted]"));
    text.replace(keyValue, QStringLiteral("\\1=[redacted]"));
    text.replace(providerKey, kRedacted);
    if (text.size() > kMaxTextUnits) text = text::cutUtf16(text, kMaxTextUnits) + QStringLiteral("\n[内容过长，已截断]");
    return text;
}

QString stripProviderMarkup(const QString& input) {
    static const QString marker = QStringLiteral("｜｜");
    if (!input.contains(marker)) return input;
    static const QRegularExpression tag(
        QStringLiteral("<[^<>]*｜｜[" KELTO_ECMA_SPACE "]*[A-Za-z_]+[" KELTO_ECMA_SPACE "]*｜｜[^<>]*>"));
    static const QRegularExpression blanksBeforeBreak(QStringLiteral("[ \\t]+(?=\\n)"));
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    QString text = input;
    text.remove(tag);
    text.remove(blanksBeforeBreak);
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    return text::trimmed(text);
}

Json timelineSafeValue(const Json& value, int depth) {
    static const QRegularExpression secretKey(
        QStringLiteral("password|secret|token|api.?key|authorization|cookie|^env$"),
        QRegularExpression::CaseInsensitiveOption);
    if (depth > kMaxDepth) return qStringToJson(kTruncated);
    if (value.is_string()) return qStringToJson(timelineRedact(jsonToQString(value.get_ref<const std::string&>())));
    if (value.is_array()) {
        Json out = Json::array();
        int n = 0;
        for (const auto& item : value) {
            if (n++ >= kMaxItems) break;
            out.push_back(timelineSafeValue(item, depth + 1));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        int n = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (n++ >= kMaxItems) break;
            const QString key = jsonToQString(it.key());
            if (secretKey.match(key).hasMatch()) {
                out[it.key()] = qStringToJson(kRedacted);
            } else {
                out[it.key()] = timelineSafeValue(it.value(), depth + 1);
            }
        }
        return out;
    }
    return value;
}

QString timelineResultStatus(const QString& status, const QString& errorCode) {
    if (errorCode == QLatin1String("command_timeout")) return QStringLiteral("timed_out");
    if (errorCode == QLatin1String("aborted")) return QStringLiteral("cancelled");
    if (errorCode.contains(QLatin1String("permission_blocked")) || status == QLatin1String("denied")) {
        return QStringLiteral("denied");
    }
    if (oneOf(status, {"success", "ok", "completed", "done"})) return QStringLiteral("completed");
    if (oneOf(status, {"cancelled", "aborted"})) return QStringLiteral("cancelled");
    if (oneOf(status, {"running", "started"})) return QStringLiteral("running");
    if (oneOf(status, {"waiting", "waiting_for_user", "blocked"})) return QStringLiteral("waiting");
    if (oneOf(status, {"fail", "failed", "error"})) return QStringLiteral("failed");
    if (errorCode.isEmpty()) return QStringLiteral("unknown");
    return QStringLiteral("failed");
}

}  // namespace kelto
