#include "engine/date_time.h"

#include <QRegularExpression>

#include <ctime>

#include "engine/clock.h"

namespace kelto {

namespace {

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month may roll over).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    y += floorDiv(m - 1, 12);
    m = (m - 1) - floorDiv(m - 1, 12) * 12 + 1;
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

QString pad(qint64 v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

}  // namespace

DateTime DateTime::now(bool utc) { return DateTime(Clock::current().epochMicros(), utc); }

qint64 DateTime::epochMillis() const { return floorDiv(m_micros, 1000); }

QString DateTime::toIso8601() const {
    const qint64 seconds = floorDiv(m_micros, 1'000'000);
    const qint64 micros = m_micros - seconds * 1'000'000;
    std::tm tm{};
    const std::time_t t = std::time_t(seconds);
    if (m_utc) {
        gmtime_r(&t, &tm);
    } else {
        localtime_r(&t, &tm);
    }
    const qint64 year = qint64(tm.tm_year) + 1900;
    QString yearText;
    if (year >= 0 && year <= 9999) {
        yearText = pad(year, 4);
    } else {
        yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(year < 0 ? -year : year, 6);
    }
    QString out = yearText + QLatin1Char('-') + pad(tm.tm_mon + 1, 2) + QLatin1Char('-') + pad(tm.tm_mday, 2) +
                  QLatin1Char('T') + pad(tm.tm_hour, 2) + QLatin1Char(':') + pad(tm.tm_min, 2) + QLatin1Char(':') +
                  pad(tm.tm_sec, 2) + QLatin1Char('.') + pad(micros / 1000, 3);
    if (micros % 1000 != 0) out += pad(micros % 1000, 3);
    if (m_utc) out += QLatin1Char('Z');
    return out;
}

std::optional<DateTime> DateTime::parse(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?\\z"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto num = [&](int i) { return m.captured(i).isEmpty() ? 0LL : m.captured(i).toLongLong(); };
    const qint64 year = num(1);
    const qint64 month = num(2);
    const qint64 day = num(3);
    const qint64 hour = num(4);
    const qint64 minute = num(5);
    const qint64 second = num(6);
    qint64 micros = 0;
    if (!m.captured(7).isEmpty()) {
        QString frac = m.captured(7).left(7);
        while (frac.size() < 7) frac += QLatin1Char('0');
        // Seven digits, rounded to six.
        micros = (frac.toLongLong() + 5) / 10;
    }
    const bool utc = !m.captured(8).isEmpty();
    const qint64 days = daysFromCivil(year, month, day);
    qint64 wallSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
    if (utc) {
        if (!m.captured(9).isEmpty()) {
            const qint64 offset = num(10) * 3600 + num(11) * 60;
            wallSeconds += m.captured(9) == QLatin1String("-") ? offset : -offset;
        }
        return DateTime(wallSeconds * 1'000'000 + micros, true);
    }
    // A local time: let the C library resolve the zone (and any roll-over).
    std::tm tm{};
    const std::time_t asUtc = std::time_t(wallSeconds);
    gmtime_r(&asUtc, &tm);
    tm.tm_isdst = -1;
    const std::time_t local = mktime(&tm);
    if (local == std::time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
        return std::nullopt;
    }
    return DateTime(qint64(local) * 1'000'000 + micros, false);
}

}  // namespace kelto
