#pragma once

// A point in time with microsecond precision and a UTC mark, written and read
// in the ISO-8601 forms the stored formats use: a local time is written
// without a zone ("2026-12-16T18:04:05.123" plus three more digits when the
// microseconds are not zero), a UTC time ends in "Z".

#include <QString>

#include <optional>

namespace kelto {

class DateTime {
public:
    DateTime() = default;
    static DateTime fromEpochMicros(qint64 micros, bool utc = false) { return DateTime(micros, utc); }
    static DateTime now(bool utc = false);  // from Clock::current()

    qint64 epochMicros() const { return m_micros; }
    qint64 epochMillis() const;
    bool isUtc() const { return m_utc; }
    DateTime toUtc() const { return DateTime(m_micros, true); }
    DateTime toLocal() const { return DateTime(m_micros, false); }

    QString toIso8601() const;
    // Accepts the ISO-8601 forms of the stored formats: a date, optionally a
    // time ("T" or a space) with optional seconds and fraction, and an optional
    // "Z" or ±hh[:mm] offset (which makes the value UTC). Out-of-range fields
    // roll over, as the stored formats' reader does.
    static std::optional<DateTime> parse(const QString& text);

    friend bool operator==(const DateTime& a, const DateTime& b) {
        return a.m_micros == b.m_micros && a.m_utc == b.m_utc;
    }
    friend bool operator<(const DateTime& a, const DateTime& b) { return a.m_micros < b.m_micros; }

private:
    DateTime(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) {}
    qint64 m_micros = 0;
    bool m_utc = false;
};

}  // namespace kelto
