/*
 * Cuts, trims, compares and validates text, with no state kept between calls. The cuts hand back
 * the input when it is already short enough, and otherwise shift the cut off the middle of a
 * surrogate pair or stop at a cluster boundary. Blankness is defined through trimming; its byte
 * version settles ASCII by itself and decodes only on meeting another byte. Strict decoding runs
 * the validator first and converts only what passed.
 */
#include "engine/text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kelto::text {

QString cutUtf16(const QString& s, qsizetype maxUnits) {
    if (maxUnits <= 0) return QString();
    if (s.size() <= maxUnits) return s;
    qsizetype n = maxUnits;
    // Index n is valid because the text is longer than maxUnits. For a, b, high, low, c, d cut at
    // 3, units 2 and 3 form a pair, so n becomes 2. A lone surrogate does not move the cut.
    if (s.at(n - 1).isHighSurrogate() && s.at(n).isLowSurrogate()) --n;
    return s.left(n);
}

qsizetype commonPrefixLength(QStringView a, QStringView b) {
    const qsizetype limit = std::min(a.size(), b.size());
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    // Views starting at the same address can differ only in length, so the shorter one is the
    // answer without reading a unit.
    if (x == y) return limit;
    // Whole blocks first: memcmp is much quicker than a loop over units.
    constexpr qsizetype kBlock = 128;
    qsizetype i = 0;
    while (i + kBlock <= limit && std::memcmp(x + i, y + i, kBlock * sizeof(char16_t)) == 0) i += kBlock;
    while (i < limit && x[i] == y[i]) ++i;
    return i;
}

QString cutGraphemes(const QString& s, qsizetype maxClusters) {
    if (maxClusters <= 0) return QString();
    if (s.size() <= maxClusters) return s;  // never more clusters than units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < maxClusters; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once it is past the end: the text has fewer clusters than asked
        // for and is returned whole.
        if (next < 0) return s;
        end = next;
    }
    return s.left(end);
}

QString tailUtf16(const QString& s, qsizetype maxUnits) {
    if (maxUnits <= 0) return QString();
    if (s.size() <= maxUnits) return s;
    qsizetype start = s.size() - maxUnits;
    // Here start is at least 1, since the text is longer than maxUnits, so start - 1 can be read.
    if (s.at(start).isLowSurrogate() && s.at(start - 1).isHighSurrogate()) ++start;
    return s.mid(start);
}

namespace {
bool isTrimSpace(QChar c) {
    const char16_t u = c.unicode();
    // U+FEFF is a format character that QChar::isSpace does not count, so it is named separately.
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

bool isBlankUtf8(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        // Any other ASCII character is not white space; the rest is up to
        // the text rules.
        if (static_cast<unsigned char>(c) < 0x80) return false;
        // Decodes the whole line, not the rest from this byte; what came before was white space,
        // so the answer is the same.
        return isBlank(QString::fromUtf8(bytes));
    }
    return true;
}

bool isEcmaSpace(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    const auto continuation = [s](qsizetype at) { return (s[at] & 0xC0) == 0x80; };
    qsizetype i = 0;
    while (i < n) {
        // ASCII eight bytes at a time: long texts are mostly ASCII.
        while (n - i >= 8) {
            std::uint64_t v;
            // Copied because s + i need not be aligned for a 64-bit read. The mask tests the top
            // bit of all eight bytes at once, so byte order does not matter.
            std::memcpy(&v, s + i, 8);
            if (v & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // The length test comes first, so the continuation byte is read only when it exists.
            // Leads C0 and C1, which could only be overlong, fall through to the last branch.
            if (i + 1 >= n || !continuation(i + 1)) return i;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // No overlong forms (E0 80–9F) and no surrogates (ED A0–BF).
            if (i + 2 >= n) return i;
            const unsigned char b = s[i + 1];
            // Only the second byte has limits that depend on the lead. ED A0 80 fails because A0
            // is above 9F, while EE A0 80 passes with the limit BF.
            if (b < (c == 0xE0 ? 0xA0 : 0x80) || b > (c == 0xED ? 0x9F : 0xBF) || !continuation(i + 2)) return i;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // No overlong forms (F0 80–8F) and nothing past U+10FFFF (F4 90–).
            if (i + 3 >= n) return i;
            const unsigned char b = s[i + 1];
            if (b < (c == 0xF0 ? 0x90 : 0x80) || b > (c == 0xF4 ? 0x8F : 0xBF) || !continuation(i + 2) ||
                !continuation(i + 3))
                return i;
            i += 4;
        } else {
            return i;
        }
    }
    return -1;
}

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
    if (firstInvalidUtf8(bytes) >= 0) return std::nullopt;
    // QString::fromUtf8 would drop a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return QString(decoder(bytes));
}

}  // namespace kelto::text
