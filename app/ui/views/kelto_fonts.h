#pragma once

// The interface's fonts: the Lucide icon font from the build tree, mapped to
// the family "Lucide400", and the text families the theme names.

#include <QFont>
#include <QStringList>

namespace kelto {

class KeltoFonts {
public:
    // <bin>/../share/kelto/fonts, or KELTO_FONT_DIR when set.
    static QString fontDir();
    static QString lucideFontPath();
    // Registers lucide.ttf once and substitutes its family for "Lucide400";
    // false when the file is missing or unreadable.
    static bool ensureLucide();
    static QString lucideFamily();
    static QFont icon(double pixelSize);

    // The families of the text theme, fallbacks in order.
    static QStringList textFamilies();
    static QFont text(double pixelSize, int weight);
    static QFont monospace(double pixelSize);
};

}  // namespace kelto
