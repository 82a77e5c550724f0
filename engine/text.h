#pragma once

// Text rules work on QString, whose UTF-16 indexing is the one the system's
// lengths and cuts are given in.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The characters of ECMAScript's `\s` class as the body of a regular-expression
// class (no brackets), for patterns built by literal concatenation:
// QStringLiteral("[" KELTO_ECMA_SPACE "]+"), QStringLiteral("[^" KELTO_ECMA_SPACE "]").
// Unlike PCRE's `\s` it holds U+3000, U+FEFF and the other Unicode spaces.
#define KELTO_ECMA_SPACE \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

namespace kelto::text {

// The first `maxUnits` UTF-16 units of `s`; when the cut would fall between
// the halves of a surrogate pair it is made one unit shorter, never longer.
QString cutUtf16(const QString& s, qsizetype maxUnits);

// The last `maxUnits` units, again never splitting a pair (one unit fewer).
QString tailUtf16(const QString& s, qsizetype maxUnits);

// How many leading UTF-16 units `a` and `b` share (streams compare each new
// text with the last one, so this runs on every delta).
qsizetype commonPrefixLength(QStringView a, QStringView b);

// The first `maxClusters` user-perceived characters (grapheme clusters) of `s`.
QString cutGraphemes(const QString& s, qsizetype maxClusters);

// Trims the white space the system's trim removes (Unicode spaces, line
// breaks and U+FEFF).
QString trimmed(const QString& s);
bool isBlank(const QString& s);
// isBlank of the bytes taken as UTF-8 text, mostly without converting them.
bool isBlankUtf8(QByteArrayView bytes);

// Whether `u` is in ECMAScript's `\s` class (the characters of KELTO_ECMA_SPACE).
bool isEcmaSpace(char16_t u);

// The offset of the first byte that is not well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF are not), or -1.
[[nodiscard]] qsizetype firstInvalidUtf8(QByteArrayView bytes);
// Well-formed UTF-8 as text, a leading byte-order mark kept as U+FEFF; none
// for anything else, never a text with replacement characters.
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

}  // namespace kelto::text
