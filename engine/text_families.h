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

inline const QStringList& monospace() {
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")};
    return families;
}

}  // namespace kelto::textfamilies
