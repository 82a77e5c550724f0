#include "engine/text.h"

namespace kelto::text {

QString cutUtf16(const QString& s, qsizetype maxUnits) {
    if (maxUnits <= 0) return QString();
    if (s.size() <= maxUnits) return s;
    qsizetype n = maxUnits;
    if (s.at(n - 1).isHighSurrogate() && s.at(n).isLowSurrogate()) --n;
    return s.left(n);
}

QString tailUtf16(const QString& s, qsizetype maxUnits) {
    if (maxUnits <= 0) return QString();
    if (s.size() <= maxUnits) return s;
    qsizetype start = s.size() - maxUnits;
    if (s.at(start).isLowSurrogate() && s.at(start - 1).isHighSurrogate()) ++start;
    return s.mid(start);
}

namespace {
bool isTrimSpace(QChar c) {
    const char16_t u = c.unicode();
    return c.isSpace() || u == 0xFEFF || u == 0x85 || (u >= 0x09 && u <= 0x0D);
}
}  // namespace

QString trimmed(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimSpace(s.at(begin))) ++begin;
    while (end > begin && isTrimSpace(s.at(end - 1))) --end;
    if (begin == 0 && end == s.size()) return s;
    return s.mid(begin, end - begin);
}

bool isBlank(const QString& s) { return trimmed(s).isEmpty(); }

}  // namespace kelto::text
