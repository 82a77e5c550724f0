#pragma once

// One glyph of the interface's line-icon font, compared by value.

#include <QHashFunctions>
#include <QString>

namespace kelto {

struct IconGlyph {
    char32_t codePoint = 0;
    QString fontFamily = QStringLiteral("Lucide400");

    static IconGlyph lucide(char32_t codePoint) { return IconGlyph{codePoint, QStringLiteral("Lucide400")}; }
    // The glyph as text, for drawing in its font.
    QString text() const { return QString::fromUcs4(&codePoint, 1); }

    friend bool operator==(const IconGlyph&, const IconGlyph&) = default;
};

inline size_t qHash(const IconGlyph& glyph, size_t seed = 0) {
    return qHashMulti(seed, quint32(glyph.codePoint), glyph.fontFamily);
}

}  // namespace kelto
