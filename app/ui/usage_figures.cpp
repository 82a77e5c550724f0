/*
 * Reads token figures out of loosely shaped JSON and formats them for display. Lookups go through
 * memberOf and integerOf, which tolerate missing members, wrong types and numbers written as text,
 * so a bad map yields 0 or no value instead of an exception. Totals over a run are built from
 * invocationTokenValue, which searches nested usage maps, and the label functions only format
 * figures handed to them. The pointers passed between the helpers point into the caller's JSON,
 * which must stay alive and unchanged meanwhile.
 */
#include "app/ui/usage_figures.h"

#include <algorithm>
#include <cmath>

#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

// Order matters in these lists: the lookups try the keys from left to right and stop at the first
// usable figure.
const QStringList kPromptTokenKeys = {QStringLiteral("prompt_tokens"), QStringLiteral("input_tokens"),
                                      QStringLiteral("promptTokens"), QStringLiteral("inputTokens")};
const QStringList kCompletionTokenKeys = {QStringLiteral("completion_tokens"), QStringLiteral("output_tokens"),
                                          QStringLiteral("completionTokens"), QStringLiteral("outputTokens")};
const QStringList kTotalTokenKeys = {QStringLiteral("total_tokens"), QStringLiteral("totalTokens"),
                                     QStringLiteral("usage_tokens"), QStringLiteral("usageTokens")};

namespace {

// Null means no such key or not an object; a key holding JSON null still gives a pointer. The
// pointer refers into `map`.
const Json* memberOf(const Json& map, const QString& key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(qStringToJson(key));
    return it == map.end() ? nullptr : &*it;
}

// A number by its integer part, anything else parsed from its text form.
std::optional<qint64> integerOf(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // An unsigned figure beyond the signed range is capped at INT64_MAX, where a plain
        // conversion would turn it negative.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return INT64_MAX;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // The bounds lie just inside the qint64 range, about ±9.22e18, because casting a double
        // outside it is undefined.
        return qint64(std::clamp(std::trunc(d), -9.2e18, 9.2e18));
    }
    bool ok = false;
    // Text must be a whole integer: "1200" parses, "12.5" gives no value, although the JSON number
    // 12.5 gives 12.
    const qint64 parsed = text::trimmed(jsonTextForm(value)).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return parsed;
}

QString scaled(qint64 n, double divisor, int decimals) { return QString::number(double(n) / divisor, 'f', decimals); }

// Whole multiples drop the decimal: with a divisor of 1000, 128000 gives "128" and 1500 gives
// "1.5".
QString wholeOrOneDecimal(qint64 n, qint64 divisor) {
    return n % divisor == 0 ? QString::number(n / divisor) : scaled(n, double(divisor), 1);
}

// Entries that are not objects are skipped, and anything but an array gives an empty list. The
// pointers refer into `invocations`.
QList<const Json*> invocationMaps(const Json& invocations) {
    QList<const Json*> out;
    if (!invocations.is_array()) return out;
    for (const auto& item : invocations) {
        if (item.is_object()) out.append(&item);
    }
    return out;
}

const Json* mapMember(const Json& map, const char* key) {
    const Json* v = memberOf(map, QString::fromLatin1(key));
    return v && v->is_object() ? v : nullptr;
}

// A reported total wins; otherwise prompt and completion are added, a missing one counting as 0.
qint64 totalOf(const Json& map) {
    const qint64 total = invocationTokenValue(map, kTotalTokenKeys);
    if (total > 0) return total;
    return invocationTokenValue(map, kPromptTokenKeys) + invocationTokenValue(map, kCompletionTokenKeys);
}

}  // namespace

QString contextPercentLabel(double progress) {
    double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    if (p == 0.0) return QStringLiteral("0%");
    // A small but nonzero share must not round to "0%": 0.004 shows "<1%", while 0.426 shows
    // "43%".
    if (p * 100.0 < 1.0) return QStringLiteral("<1%");
    return QString::number(qint64(std::round(p * 100.0))) + QLatin1Char('%');
}

QString formatTokenWindow(qint64 n) {
    if (n >= 1'000'000) return wholeOrOneDecimal(n, 1'000'000) + QLatin1Char('M');
    if (n >= 1'000) return wholeOrOneDecimal(n, 1'000) + QLatin1Char('k');
    return QString::number(n);
}

QString formatTokenCount(qint64 n) {
    if (n >= 1'000'000) return scaled(n, 1e6, 1) + QStringLiteral("M tok");
    // One decimal below 10k, none from there on: 1234 gives "1.2k tok" and 12345 gives "12k tok".
    if (n >= 1'000) return scaled(n, 1e3, double(n) / 1e3 < 10.0 ? 1 : 0) + QStringLiteral("k tok");
    return QString::number(n) + QStringLiteral(" tok");
}

QString contextUsageText(qint64 estimatedTokens, ContextUsageSource source, qint64 windowTokens, double progress) {
    // The negated comparison also catches NaN, which `progress <= 0.0` would let through.
    if (estimatedTokens <= 0 && !(progress > 0.0)) return S::noContextUsage();
    QString label;
    switch (source) {
        case ContextUsageSource::none: break;
        case ContextUsageSource::localRealtime: label = QStringLiteral("实时估算"); break;
        case ContextUsageSource::memorySummary: label = QStringLiteral("记忆估算"); break;
        case ContextUsageSource::providerUsage: label = QStringLiteral("最近请求"); break;
    }
    const QString sourcePart = label.isEmpty() ? QStringLiteral("context") : label + QStringLiteral(" context");
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // With 12345 tokens from providerUsage, a window of 128000 and progress 0.1, this reads "最近请求
    // context 128k · 10% · 12k tok".
    QString out = sourcePart + QLatin1Char(' ') + formatTokenWindow(windowTokens) + QStringLiteral(" · ") +
                  contextPercentLabel(clamped);
    if (estimatedTokens > 0) out += QStringLiteral(" · ") + formatTokenCount(estimatedTokens);
    return out;
}

double percentFromUsageMap(const Json& usage, qint64 used, qint64 limit) {
    if (used > 0 && limit > 0) return std::min(double(used) / double(limit), 1.0);
    double value = 0.0;
    if (const Json* percent = memberOf(usage, QStringLiteral("percent"))) {
        if (percent->is_number()) {
            value = percent->get<double>();
        } else {
            bool ok = false;
            const double parsed = text::trimmed(jsonTextForm(*percent)).toDouble(&ok);
            value = ok ? parsed : 0.0;
        }
    }
    if (!std::isfinite(value)) value = 0.0;
    // A value of exactly 1 stays a full share, not one percent. 42 becomes 0.42, and 250 becomes
    // 2.5 and is then clamped to 1.
    if (value > 1.0) value /= 100.0;
    return std::clamp(value, 0.0, 1.0);
}

qint64 tokenCountFromUsageMap(const Json& usage, const QStringList& keys) {
    for (const auto& key : keys) {
        const Json* v = memberOf(usage, key);
        if (!v) continue;
        // Zero and negative figures count as found here, unlike in invocationTokenValue; only a
        // value that yields no integer moves on to the next key.
        if (auto n = integerOf(*v)) return *n;
    }
    return 0;
}

// The map's own keys come before its nested maps, which are searched depth first in the listed
// order. A zero counts as not found, so {"prompt_tokens": 0, "usage": {"prompt_tokens": 900}}
// gives 900.
qint64 invocationTokenValue(const Json& invocation, const QStringList& keys, int depth) {
    for (const auto& key : keys) {
        const Json* v = memberOf(invocation, key);
        if (!v) continue;
        if (auto n = integerOf(*v); n && *n > 0) return *n;
    }
    // Depth starts at 0, so the outer map and three levels below it are read; the limit also
    // bounds the recursion.
    if (depth >= 3) return 0;
    for (const char* nested :
         {"provider_usage", "providerUsage", "usage", "token_usage", "tokenUsage", "raw", "metadata"}) {
        if (const Json* map = mapMember(invocation, nested)) {
            if (const qint64 n = invocationTokenValue(*map, keys, depth + 1); n > 0) return n;
        }
    }
    return 0;
}

// The largest single prompt, not a sum: invocations with 900 and 1200 prompt tokens give 1200. An
// empty list gives 0.
qint64 peakPromptTokensFromInvocations(const Json& invocations) {
    qint64 peak = 0;
    for (const Json* item : invocationMaps(invocations))
        peak = std::max(peak, invocationTokenValue(*item, kPromptTokenKeys));
    return peak;
}

qint64 totalTurnTokensFromInvocations(const Json& invocations) {
    qint64 sum = 0;
    for (const Json* item : invocationMaps(invocations)) sum += totalOf(*item);
    return sum;
}

qint64 totalTurnTokensFromResult(const Json& result) {
    const Json* raw = mapMember(result, "raw");
    // When "raw" is an object, only its invocations are considered, even if `result` has a list of
    // its own.
    const Json* invocations = memberOf(raw ? *raw : result, QStringLiteral("model_invocations"));
    if (invocations) {
        if (const qint64 total = totalTurnTokensFromInvocations(*invocations); total > 0) return total;
    }
    // Reached when the invocations are missing or add up to nothing. The first usage map that
    // exists decides, even if its total is 0; later ones are not tried.
    const Json* usage = mapMember(result, "usage");
    if (!usage && raw) usage = mapMember(*raw, "token_usage");
    if (!usage && raw) usage = mapMember(*raw, "usage");
    if (!usage && raw) usage = mapMember(*raw, "provider_usage");
    if (!usage) return 0;
    return totalOf(*usage);
}

std::optional<QString> lastModelFromInvocations(const Json& invocations) {
    const auto maps = invocationMaps(invocations);
    // Searched from the end, passing over entries whose model is missing, null or blank, so the
    // last named model is returned.
    for (auto it = maps.crbegin(); it != maps.crend(); ++it) {
        const Json* model = memberOf(**it, QStringLiteral("model"));
        if (!model || model->is_null()) continue;
        const QString name = text::trimmed(jsonTextForm(*model));
        if (!name.isEmpty()) return name;
    }
    return std::nullopt;
}

qint64 estimateRealtimeMessageTokens(const QList<ChatMessage>& messages,
                                     const QList<AttachmentItem>& composerAttachments, const QString& composerText) {
    qint64 codePoints = 0;
    qint64 allowance = 0;
    const auto count = [](const QString& s) {
        qint64 n = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            // A surrogate pair is one code point in two UTF-16 units; skipping its second half
            // counts an emoji once. A lone surrogate counts as one.
            if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
            ++n;
        }
        return n;
    };
    for (const auto& message : messages) {
        // Skips the attachments of a thinking message as well as its text.
        if (message.kind == ChatMessageKind::thinking) continue;
        codePoints += count(message.text);
        allowance += 80 * message.attachments.size();
    }
    codePoints += count(composerText);
    allowance += 80 * composerAttachments.size();
    // Four code points make one token, rounded up once over the whole sum, plus 80 per attachment:
    // 10 code points and one attachment give 13 / 4 + 80 = 83.
    return std::max<qint64>(0, (codePoints + 3) / 4 + allowance);
}

}  // namespace kelto
