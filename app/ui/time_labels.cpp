/*
 * Turns timestamps, stored time labels and model identifiers into short display strings. The two
 * age functions pick Chinese or English through S::isEn() on each call, and the message time is
 * all digits. Ages and message times are measured against Clock::current(), so a replaced clock
 * changes their results. Calendar fields go through one local-time helper, while the relative age
 * works on plain microsecond differences and needs no time zone.
 */
#include "app/ui/time_labels.h"

#include <QRegularExpression>

#include <ctime>

#include "app/ui/string_table.h"
#include "engine/clock.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString pad2(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Division truncates toward zero, so a time before the epoch with a fractional second is moved
// down by one: -1 µs gives 0 with remainder -1, hence second -1 rather than 0.
std::tm localFields(qint64 epochMicros) {
    qint64 seconds = epochMicros / 1'000'000;
    if (epochMicros % 1'000'000 < 0) --seconds;
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Only the first character changes; the rest keeps its case, so "chatGPT" becomes "ChatGPT".
QString capitalize(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

}  // namespace

QString formatSidebarRelativeTime(const DateTime& time) {
    const qint64 elapsed = Clock::current().epochMicros() - time.epochMicros();
    const qint64 minutes = elapsed / 60'000'000;
    const bool en = S::isEn();
    // A time in the future gives a negative age and also lands here, so no negative count is
    // shown.
    if (elapsed < 60'000'000) return en ? QStringLiteral("just now") : QStringLiteral("刚刚");
    if (minutes < 60) return QString::number(minutes) + (en ? QStringLiteral("m") : QStringLiteral("分钟"));
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + (en ? QStringLiteral("h") : QStringLiteral("小时"));
    const qint64 days = hours / 24;
    if (days < 30) return QString::number(days) + (en ? QStringLiteral("d") : QStringLiteral("天"));
    // A month is a flat 30 days and there is no unit above it: 45 days give "1mo" and 400 days
    // give "13mo".
    return QString::number(days / 30) + (en ? QStringLiteral("mo") : QStringLiteral("个月"));
}

QString localizedProjectTimeLabel(const QString& label) {
    static const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    // The whole trimmed label must match, so "5m ago" does not count as a time. Group 1 is the
    // number, group 2 the unit.
    static const QRegularExpression counted(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+)[" KELTO_ECMA_SPACE "]*(分钟|分|小时|天|周|个月|mo|m|h|d|w)")));
    const QString trimmed = text::trimmed(label);
    const bool en = S::isEn();
    const bool hasChinese = trimmed.contains(chinese);
    // A label already in the interface's language goes back exactly as stored, spaces included.
    // Only a mismatch goes on: Chinese characters under an English interface, or none under a
    // Chinese one.
    if (hasChinese != en) return label;
    const QString lower = trimmed.toLower();
    if (lower == QStringLiteral("刚刚") || lower == QLatin1String("just now")) return S::justNow();
    if (lower == QStringLiteral("最近") || lower == QLatin1String("recent")) {
        return en ? QStringLiteral("Recent") : QStringLiteral("最近");
    }
    if (lower == QStringLiteral("已归档") || lower == QLatin1String("archived")) return S::archivedTime();
    // Matched against the original case, unlike the words above: "Just Now" is recognised, but
    // "5M" fails here and is returned unchanged.
    const auto match = counted.match(trimmed);
    if (!match.hasMatch()) return label;
    const QString unit = match.captured(2);
    QString out;
    if (unit == QStringLiteral("分钟") || unit == QStringLiteral("分") || unit == QLatin1String("m")) {
        out = en ? QStringLiteral("m") : QStringLiteral("分钟");
    } else if (unit == QStringLiteral("小时") || unit == QLatin1String("h")) {
        out = en ? QStringLiteral("h") : QStringLiteral("小时");
    } else if (unit == QStringLiteral("天") || unit == QLatin1String("d")) {
        out = en ? QStringLiteral("d") : QStringLiteral("天");
    } else if (unit == QStringLiteral("周") || unit == QLatin1String("w")) {
        out = en ? QStringLiteral("w") : QStringLiteral("周");
    } else {
        // The pattern admits no other unit, so what remains is "个月" or "mo".
        out = en ? QStringLiteral("mo") : QStringLiteral("个月");
    }
    return match.captured(1) + out;
}

// The year is left out when both times fall in the same local calendar year, not when they are
// less than a year apart. tm_mon counts from 0 and tm_year from 1900, hence the offsets.
QString formatMessageDateTime(const DateTime& time) {
    const std::tm at = localFields(time.epochMicros());
    const std::tm now = localFields(Clock::current().epochMicros());
    const QString clock = pad2(at.tm_hour) + QLatin1Char(':') + pad2(at.tm_min);
    const QString day = pad2(at.tm_mon + 1) + QLatin1Char('-') + pad2(at.tm_mday);
    if (at.tm_year == now.tm_year) return day + QLatin1Char(' ') + clock;
    return QString::number(qint64(at.tm_year) + 1900) + QLatin1Char('-') + day + QLatin1Char(' ') + clock;
}

std::pair<QString, std::optional<QString>> splitModelName(const QString& model) {
    static const QRegularExpression separators(QStringLiteral("[" KELTO_ECMA_SPACE "\\-_/]+"));
    static const QRegularExpression version(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    static const QRegularExpression vPrefixed(QStringLiteral("^v[0-9]"));
    QString name = model;
    const qsizetype cut = name.lastIndexOf(QLatin1String("::"));
    // Everything up to the last "::" is dropped, and the fallbacks below return this shortened,
    // trimmed name rather than the full identifier.
    if (cut >= 0) name = name.mid(cut + 2);
    name = text::trimmed(name);
    QStringList pieces = name.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() < 2) return {name, std::nullopt};
    static const QList<std::pair<QString, QString>> vendors = {
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek")},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic")},
        {QStringLiteral("claude"), QStringLiteral("Claude")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")},
        {QStringLiteral("moonshot"), QStringLiteral("Moonshot")},
        {QStringLiteral("kimi"), QStringLiteral("Kimi")},
        {QStringLiteral("qwen"), QStringLiteral("Qwen")},
        {QStringLiteral("xiaomi"), QStringLiteral("Xiaomi")},
        {QStringLiteral("minimax"), QStringLiteral("MiniMax")},
        {QStringLiteral("zhipu"), QStringLiteral("Zhipu")},
        {QStringLiteral("mistral"), QStringLiteral("Mistral")},
    };
    // Only the first piece can name the vendor, compared in lower case: "anthropic/claude-3" gives
    // ("Claude 3", "Anthropic").
    const QString first = pieces.takeFirst().toLower();
    std::optional<QString> vendor;
    for (const auto& [word, labelText] : vendors) {
        if (word == first) vendor = labelText;
    }
    if (!vendor) return {name, std::nullopt};
    const bool onlyVersions =
        std::all_of(pieces.cbegin(), pieces.cend(), [](const QString& p) { return version.match(p).hasMatch(); });
    // Without its vendor word such a name would be a bare number, so "claude-3.5" stays whole and
    // gets no vendor.
    if (onlyVersions) return {name, std::nullopt};
    QStringList words;
    for (const QString& piece : pieces) {
        // A version piece gets a capital V and keeps the rest: "deepseek-v3.1-chat" becomes "V3.1
        // Chat".
        if (vPrefixed.match(piece.toLower()).hasMatch()) {
            words.append(QStringLiteral("V") + piece.mid(1));
        } else {
            words.append(capitalize(piece));
        }
    }
    return {words.join(QLatin1Char(' ')), vendor};
}

}  // namespace kelto
