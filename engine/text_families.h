#pragma once

// The font families the interface sets its text in, first choice first. The
// host reads them too: it has Qt look them up while the window is still
// being made (host/startup_fonts.h).

#include <QStringList>

namespace kelto::textfamilies {

inline const QStringList& text() {
    static const QStringList families{QStringLiteral("Helvetica Neue"), QStringLiteral("PingFang SC"),
                                      QStringLiteral("Hiragino Sans GB"), QStringLiteral("Noto Sans CJK SC"),
                                      QStringLiteral("Arial")};
    return families;
}

// Han in monospace text is set in the text's own CJK face before the mono
// CJK one (as Han falls to PingFang SC before any mono CJK face on a Mac):
// every face of the Noto CJK collection draws Han from one set of outlines
// at one width, so the glyphs are those of the mono face, in the weight
// asked for where the mono face has only regular and bold, and the first
// page opens one font face and one mapping of a font file fewer (3 MB).
inline const QStringList& monospace() {
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans CJK SC"),
                                      QStringLiteral("Noto Sans Mono CJK SC")};
    return families;
}

}  // namespace kelto::textfamilies
