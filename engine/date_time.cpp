/*
 * Converts between microsecond instants and ISO-8601 text. Parsing splits the text into fields,
 * with a fixed-position reader first and a regular expression as the fallback, then turns the date
 * into a day count. A UTC or offset time is computed directly, while a local time is resolved
 * through the C library's zone data. Writing splits the instant with gmtime_r or localtime_r.
 * Divisions of instants round down, so times before 1970 keep a fraction that counts forwards.
 */
#include "engine/date_time.h"

#include <QRegularExpression>
#include <QStringView>

#include <ctime>
#include <optional>

#include "engine/clock.h"

namespace kelto {

namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -1500 by 1000 gives -1 -
// 1 = -2.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month may roll over).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    // Carries months outside 1 to 12 into the year: month 14 of 2023 becomes month 2 of 2024, and
    // month 0 becomes December of the year before.
    y += floorDiv(m - 1, 12);
    m = (m - 1) - floorDiv(m - 1, 12) * 12 + 1;
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Days since 1 March: 5 March gives 4 and 1 January gives 306. A day past the month's end
    // simply adds days.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

QString pad(qint64 v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

struct Fields {
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;
    qint64 micros = 0;
    bool utc = false;
    qint64 offsetSeconds = 0;  // east of UTC
};

// Seven fraction digits (padded or cut), rounded to six.
qint64 fractionMicros(QStringView digits) {
    qint64 seven = 0;
    // "1234567" gives 123457 and "5" gives 500000. "9999995" gives 1000000, a whole second, which
    // carries over when parse adds it to the seconds.
    for (qsizetype i = 0; i < 7; ++i) seven = seven * 10 + (i < digits.size() ? digits[i].unicode() - '0' : 0);
    return (seven + 5) / 10;
}

// The form the stored files are written in ("2024-03-05T09:02:03.004005",
// perhaps ending in "Z"), read without the expression; anything else takes
// the general reader.
std::optional<Fields> parseStoredForm(const QString& text) {
    const qsizetype size = text.size();
    // 19 characters reach to the end of the seconds, so the fixed positions read below all exist.
    if (size < 19) return std::nullopt;
    const char16_t* c = reinterpret_cast<const char16_t*>(text.constData());
    auto digits = [&](qsizetype at, qsizetype count, qint64& out) {
        out = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            if (c[i] < u'0' || c[i] > u'9') return false;
            out = out * 10 + (c[i] - u'0');
        }
        return true;
    };
    Fields f;
    // Only the shape is checked, not the ranges: month 13 passes here and rolls over in
    // daysFromCivil.
    if (!digits(0, 4, f.year) || c[4] != u'-' || !digits(5, 2, f.month) || c[7] != u'-' || !digits(8, 2, f.day) ||
        (c[10] != u'T' && c[10] != u' ') || !digits(11, 2, f.hour) || c[13] != u':' || !digits(14, 2, f.minute) ||
        c[16] != u':' || !digits(17, 2, f.second)) {
        return std::nullopt;
    }
    qsizetype at = 19;
    if (at < size && (c[at] == u'.' || c[at] == u',')) {
        const qsizetype start = ++at;
        while (at < size && c[at] >= u'0' && c[at] <= u'9') ++at;
        if (at == start) return std::nullopt;
        f.micros = fractionMicros(QStringView(text).mid(start, at - start));
    }
    if (at < size && (c[at] == u'Z' || c[at] == u'z')) {
        f.utc = true;
        ++at;
    }
    // Text left over, such as a "+02:00" offset, sends the whole string to the general reader.
    if (at != size) return std::nullopt;
    return f;
}

std::optional<Fields> parseGeneral(const QString& text) {
    // Dashes and colons are optional, so "20240305" reads as 2024-03-05. The \z refuses a trailing
    // newline, which $ would accept.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?\\z"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // Groups that did not take part read as 0, so a date alone means midnight.
    auto num = [&](int i) { return m.captured(i).isEmpty() ? 0LL : m.captured(i).toLongLong(); };
    Fields f;
    f.year = num(1);
    f.month = num(2);
    f.day = num(3);
    f.hour = num(4);
    f.minute = num(5);
    f.second = num(6);
    if (!m.captured(7).isEmpty()) {
        QString frac = m.captured(7).left(7);
        while (frac.size() < 7) frac += QLatin1Char('0');
        f.micros = (frac.toLongLong() + 5) / 10;
    }
    // Group 8 holds either the "Z" or the whole offset; group 9 is set only for an offset.
    f.utc = !m.captured(8).isEmpty();
    if (!m.captured(9).isEmpty()) {
        const qint64 offset = num(10) * 3600 + num(11) * 60;
        f.offsetSeconds = m.captured(9) == QLatin1String("-") ? -offset : offset;
    }
    return f;
}

// The zone's offset at an instant, or none where the C library cannot say.
std::optional<long> offsetAt(qint64 seconds) {
    std::tm tm{};
    const std::time_t t = std::time_t(seconds);
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm.tm_gmtoff;
}

// The instant of a local wall-clock time. mktime re-reads the zone file on
// every call, which makes reading a large catalogue slow; away from a change
// of offset (the same offset a day either side) the one answer follows from
// localtime_r. Near a change, in a gap or an overlap, mktime decides.
std::optional<qint64> localInstant(qint64 wallSeconds) {
    // The guess treats the wall time as if it were UTC, so it can be the offset from the wrong
    // side of a change; the checks below confirm it before it is used.
    if (const auto guess = offsetAt(wallSeconds)) {
        const qint64 instant = wallSeconds - *guess;
        const auto offset = offsetAt(instant);
        if (offset && instant + *offset == wallSeconds && offsetAt(instant - 86400) == offset &&
            offsetAt(instant + 86400) == offset) {
            return instant;
        }
    }
    std::tm tm{};
    const std::time_t asUtc = std::time_t(wallSeconds);
    // Used only to split the seconds into fields, without applying a zone; roll-over is already
    // worked out by then.
    gmtime_r(&asUtc, &tm);
    // Lets mktime decide whether daylight saving time applies.
    tm.tm_isdst = -1;
    const std::time_t local = mktime(&tm);
    // -1 is both mktime's error value and the instant one second before 1970, so the fields decide
    // which is meant.
    if (local == std::time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
        return std::nullopt;
    }
    return qint64(local);
}

}  // namespace

DateTime DateTime::now(bool utc) { return DateTime(Clock::current().epochMicros(), utc); }

qint64 DateTime::epochMillis() const { return floorDiv(m_micros, 1000); }

QString DateTime::toIso8601() const {
    const qint64 seconds = floorDiv(m_micros, 1'000'000);
    // Stays within 0 to 999999: for -1 µs, seconds is -1 and micros is 999999.
    const qint64 micros = m_micros - seconds * 1'000'000;
    std::tm tm{};
    const std::time_t t = std::time_t(seconds);
    if (m_utc) {
        gmtime_r(&t, &tm);
    } else {
        localtime_r(&t, &tm);
    }
    const qint64 year = qint64(tm.tm_year) + 1900;
    // The longest text here is 19 characters to the seconds, a point, six digits and "Z": 27, the
    // exact size of the buffer.
    if (year >= 0 && year <= 9999) {
        // Written digit by digit: catalogues write thousands of these at once.
        char16_t out[27];
        qsizetype at = 0;
        auto put = [&](qint64 value, int width) {
            // Fills from the right, so short values get leading zeros.
            for (int i = width - 1; i >= 0; --i, value /= 10) out[at + i] = char16_t(u'0' + value % 10);
            at += width;
        };
        auto mark = [&](char16_t c) { out[at++] = c; };
        put(year, 4);
        mark(u'-');
        put(tm.tm_mon + 1, 2);
        mark(u'-');
        put(tm.tm_mday, 2);
        mark(u'T');
        put(tm.tm_hour, 2);
        mark(u':');
        put(tm.tm_min, 2);
        mark(u':');
        put(tm.tm_sec, 2);
        mark(u'.');
        put(micros / 1000, 3);
        if (micros % 1000 != 0) put(micros % 1000, 3);
        if (m_utc) mark(u'Z');
        return QString(reinterpret_cast<const QChar*>(out), at);
    }
    // Years outside four digits get a sign and six digits, such as "+012345", a form parseGeneral
    // reads back.
    const QString yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(year < 0 ? -year : year, 6);
    QString out = yearText + QLatin1Char('-') + pad(tm.tm_mon + 1, 2) + QLatin1Char('-') + pad(tm.tm_mday, 2) +
                  QLatin1Char('T') + pad(tm.tm_hour, 2) + QLatin1Char(':') + pad(tm.tm_min, 2) + QLatin1Char(':') +
                  pad(tm.tm_sec, 2) + QLatin1Char('.') + pad(micros / 1000, 3);
    if (micros % 1000 != 0) out += pad(micros % 1000, 3);
    if (m_utc) out += QLatin1Char('Z');
    return out;
}

std::optional<DateTime> DateTime::parse(const QString& text) {
    std::optional<Fields> f = parseStoredForm(text);
    if (!f) f = parseGeneral(text);
    if (!f) return std::nullopt;
    const qint64 days = daysFromCivil(f->year, f->month, f->day);
    const qint64 wallSeconds = days * 86400 + f->hour * 3600 + f->minute * 60 + f->second;
    // An offset east of UTC is subtracted: 09:00 at +02:00 is 07:00 UTC.
    if (f->utc) return DateTime((wallSeconds - f->offsetSeconds) * 1'000'000 + f->micros, true);
    // A local time: the zone resolves it (and any roll-over).
    const std::optional<qint64> local = localInstant(wallSeconds);
    if (!local) return std::nullopt;
    return DateTime(*local * 1'000'000 + f->micros, false);
}

}  // namespace kelto
