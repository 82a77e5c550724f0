#pragma once

// Text rules work on QString, whose UTF-16 indexing is the one the system's
// lengths and cuts are given in.

#include <QString>

namespace kelto::text {

// The first `maxUnits` UTF-16 units of `s`; when the cut would fall between
// the halves of a surrogate pair it is made one unit shorter, never longer.
QString cutUtf16(const QString& s, qsizetype maxUnits);

// The last `maxUnits` units, again never splitting a pair (one unit fewer).
QString tailUtf16(const QString& s, qsizetype maxUnits);

// Trims the white space the system's trim removes (Unicode spaces, line
// breaks and U+FEFF).
QString trimmed(const QString& s);
bool isBlank(const QString& s);

}  // namespace kelto::text
