/*
 * Turns token counts and reset times into the figures, colours and words of the usage display. The
 * computation cleans its input, ranks the known layers, puts the unexplained remainder last and
 * divides the filled part of the bar among them. Token sums saturate, since the breakdown may hold
 * numbers of any size. Colours are looked up at the time of the call, so figures computed before a
 * palette switch keep the old ones.
 */
#include "app/ui/context_usage_figures.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/usage_figures.h"
#include "engine/clock.h"
#include "engine/date_time.h"
#include "engine/text.h"

namespace kelto {

namespace {

constexpr qint64 kMaxTokens = std::numeric_limits<qint64>::max();

// The integer part of a JSON number, saturated; 0 for anything else.
qint64 tokensOf(const Json& value) {
    // The limit is applied while the value is still unsigned; cast first, a number above the
    // signed maximum would turn negative.
    if (value.is_number_unsigned()) return qint64(std::min<quint64>(value.get<quint64>(), quint64(kMaxTokens)));
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return 0;
        // Casting a double outside the qint64 range is undefined, so values from 9.2e18, just
        // below the limit of about 9.223e18, saturate before the cast.
        if (d >= 9.2e18) return kMaxTokens;
        if (d <= -9.2e18) return -kMaxTokens;
        return qint64(std::trunc(d));
    }
    return 0;
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 out;
    // A sum can overflow upward only when b is positive, so the sign of b picks the limit.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMaxTokens : std::numeric_limits<qint64>::min();
    return out;
}

qint64 saturatingSub(qint64 a, qint64 b) {
    qint64 out;
    // Here it is a negative b that overflows upward, hence the reverse of the test in
    // saturatingAdd.
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMaxTokens : std::numeric_limits<qint64>::min();
    return out;
}

QString pad2(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

std::tm localFields(qint64 epochMicros) {
    qint64 seconds = epochMicros / 1'000'000;
    // Division truncates toward zero, so a negative time with a fraction has to step down: −1 µs
    // gives 0, then −1, the last second before the epoch.
    if (epochMicros % 1'000'000 < 0) --seconds;
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 2 / 5 + 0 = 0, 1 April gives 155 / 5 + 0
    // = 31.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

qint64 dayNumber(const std::tm& tm) { return daysFromCivil(qint64(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday); }

}  // namespace

bool usageIsDanger(double progress) { return progress >= 0.85; }

ContextUsageFigures ContextUsageFigures::compute(double progress, qint64 used, qint64 window, const Json& breakdown) {
    ContextUsageFigures out;
    // Clamping would let NaN through, so it is sorted out first; an infinite progress gives an
    // empty bar, not a full one.
    out.progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    out.danger = usageIsDanger(out.progress);
    // The window only decides whether there is usage to split; the fill comes from the progress
    // alone.
    out.hasUsage = used > 0 && window > 0;
    if (breakdown.is_object()) {
        // Tokens under other keys are not read here, but as part of `used` they show up in the
        // remainder below.
        for (const char* key : {"chat", "mem", "task", "sys"}) {
            auto it = breakdown.find(key);
            if (it == breakdown.end() || !it->is_number()) continue;
            const qint64 tokens = tokensOf(*it);
            if (tokens > 0) out.layers.append({QString::fromLatin1(key), tokens});
        }
    }
    // Stable, so layers with equal counts keep the key order above.
    std::stable_sort(out.layers.begin(), out.layers.end(),
                     [](const ContextUsageLayer& a, const ContextUsageLayer& b) { return a.tokens > b.tokens; });
    qint64 sum = 0;
    double exactSum = 0;  // the shares stay right when the tokens saturate
    for (const auto& layer : out.layers) {
        sum = saturatingAdd(sum, layer.tokens);
        exactSum += double(layer.tokens);
    }
    const qint64 rest = saturatingSub(used, sum);
    // A remainder of 2% or less gets no layer: with 10000 used, layers adding up to 9850 leave 150
    // and no "other", while 9700 leave 300 and add one.
    if (double(rest) > double(used) * 0.02) out.layers.append({QStringLiteral("other"), rest});
    // A small unnamed remainder still counts here, so the segments then end slightly short of the
    // progress. When the layers exceed `used`, the negative remainder is left out and they share
    // the whole fill. Example: progress 0.5, used 1000, chat 600 and mem 300 give 0.3, 0.15 and
    // 0.05 for "other". The floor of 1 rules out a zero divisor.
    const double total = std::max(1.0, exactSum + double(std::max<qint64>(0, rest)));
    if (out.hasUsage && !out.layers.isEmpty()) {
        for (const auto& layer : out.layers) {
            out.segments.append({out.progress * double(layer.tokens) / total, contextUsageLayerColor(layer.key)});
        }
    } else {
        // Only this undivided bar shows the level by colour; a divided one keeps its layer colours
        // even in danger.
        const QColor color = out.danger            ? KeltoColors::danger()
                             : out.progress >= 0.7 ? KeltoColors::warning()
                                                   : KeltoColors::skyDeep();
        out.segments.append({out.progress, color});
    }
    return out;
}

QString contextUsageLayerLabel(const QString& key) {
    const bool en = S::isEn();
    if (key == QLatin1String("chat")) return en ? QStringLiteral("Conversation") : QStringLiteral("对话");
    if (key == QLatin1String("mem")) return en ? QStringLiteral("Memory") : QStringLiteral("记忆");
    if (key == QLatin1String("task")) return en ? QStringLiteral("Task") : QStringLiteral("任务");
    if (key == QLatin1String("sys")) return en ? QStringLiteral("System") : QStringLiteral("系统");
    return en ? QStringLiteral("Other") : QStringLiteral("其他");
}

QColor contextUsageLayerColor(const QString& key) {
    if (key == QLatin1String("chat")) return KeltoColors::skyDeep();
    if (key == QLatin1String("mem")) {
        // This shade is not taken from the palette, so it is chosen by the darkness of the paper.
        return QColor::fromRgba(colormath::isDark(KeltoColors::paper()) ? 0xFFE0AD62 : 0xFFB7792A);
    }
    if (key == QLatin1String("task")) return KeltoColors::success();
    if (key == QLatin1String("sys")) return KeltoColors::inkDim();
    return KeltoColors::inkFaint();
}

QString contextUsageSourceLabel(ContextUsageSource source) {
    switch (source) {
        case ContextUsageSource::none: return QString();
        case ContextUsageSource::localRealtime: return QStringLiteral("实时估算");
        case ContextUsageSource::memorySummary: return QStringLiteral("记忆估算");
        case ContextUsageSource::providerUsage: return QStringLiteral("最近请求");
    }
    return QString();
}

QString contextUsageDetailLine(qint64 used, qint64 window, ContextUsageSource source) {
    // A window that is used beyond its size shows 0 left, not a negative count.
    const QString free = formatTokenWindow(std::max<qint64>(0, saturatingSub(window, used)));
    QString out = S::isEn() ? free + QStringLiteral(" left") : QStringLiteral("还可用 ") + free;
    const QString sourceLabel = contextUsageSourceLabel(source);
    if (!sourceLabel.isEmpty()) out += QStringLiteral(" · ") + sourceLabel;
    return out;
}

QString formatQuotaResetAt(const QString& raw) {
    QString trimmed = text::trimmed(raw);
    const auto parsed = DateTime::parse(trimmed);
    if (!parsed) return trimmed;
    const bool en = S::isEn();
    const qint64 now = Clock::current().epochMicros();
    if (parsed->epochMicros() <= now) return en ? QStringLiteral("any moment") : QStringLiteral("即将");
    const std::tm at = localFields(parsed->epochMicros());
    // Calendar days in local time, not spans of 24 hours: at 23:30, a reset at 00:30 is one day
    // ahead and reads "tomorrow".
    const qint64 days = dayNumber(at) - dayNumber(localFields(now));
    QString day;
    if (days == 0) {
        day = en ? QStringLiteral("today") : QStringLiteral("今天");
    } else if (days == 1) {
        day = en ? QStringLiteral("tomorrow") : QStringLiteral("明天");
    } else if (days < 7) {
        // Weekdays serve up to six days ahead, as the seventh would bear today's name. The tables
        // start on Sunday to match tm_wday.
        static const char* const english[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const chinese[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
        day = QString::fromUtf8(en ? english[at.tm_wday] : chinese[at.tm_wday]);
    } else if (en) {
        day = QString::number(at.tm_mon + 1) + QLatin1Char('/') + QString::number(at.tm_mday);
    } else {
        day = pad2(at.tm_mon + 1) + QLatin1Char('-') + pad2(at.tm_mday);
    }
    return day + QLatin1Char(' ') + pad2(at.tm_hour) + QLatin1Char(':') + pad2(at.tm_min);
}

QString planUsageResetText(const PlanUsageWindow& window) {
    // Text that is not a date still gets through: "soon" becomes "Resets soon".
    if (text::isBlank(window.resetsAt)) return QString();
    const QString when = formatQuotaResetAt(window.resetsAt);
    return S::isEn() ? QStringLiteral("Resets ") + when : when + QStringLiteral(" 重置");
}

}  // namespace kelto
