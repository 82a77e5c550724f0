/*
 * Registers the icon font on first need and hands out icon, text and monospace fonts from caches
 * that live as long as the program. Sizes are rounded to whole pixels, which bounds the number of
 * entries. The caches and the registration state have no lock, so calls belong on the GUI thread.
 */
#include "app/ui/views/kelto_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHash>

#include "engine/text_families.h"

namespace kelto {

namespace {
QString g_lucideFamily;
bool g_lucideTried = false;
}  // namespace

QString KeltoFonts::fontDir() {
    QString fromEnv = qEnvironmentVariable("KELTO_FONT_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelto/fonts"));
}

QString KeltoFonts::lucideFontPath() { return fontDir() + QStringLiteral("/lucide.ttf"); }

bool KeltoFonts::ensureLucide() {
    if (g_lucideTried) return !g_lucideFamily.isEmpty();
    // Set before loading, so a failure is remembered too: later calls return false without trying
    // the file again.
    g_lucideTried = true;
    const int id = QFontDatabase::addApplicationFont(lucideFontPath());
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    g_lucideFamily = families.first();
    // Qt cannot rename a font; the substitution makes "Lucide400" resolve to it.
    if (g_lucideFamily != QLatin1String("Lucide400"))
        QFont::insertSubstitution(QStringLiteral("Lucide400"), g_lucideFamily);
    return true;
}

QString KeltoFonts::lucideFamily() {
    ensureLucide();
    return g_lucideFamily;
}

// Views ask for their fonts on every paint; a font built once per size and
// weight is shared (QFont copies are cheap).
QFont KeltoFonts::icon(double pixelSize) {
    static QHash<int, QFont> cache;
    // A pixel size must be above zero, hence the floor of 1. Sizes 12.6 and 13.4 both become 13
    // and share one entry.
    const int px = qMax(1, qRound(pixelSize));
    if (auto it = cache.constFind(px); it != cache.constEnd()) return *it;
    // Registration comes first, so that the substitution is in place before the family name below
    // is resolved.
    ensureLucide();
    QFont font(QStringLiteral("Lucide400"));
    font.setPixelSize(px);
    font.setHintingPreference(QFont::PreferNoHinting);
    cache.insert(px, font);
    return font;
}

QStringList KeltoFonts::textFamilies() { return textfamilies::text(); }

QFont KeltoFonts::text(double pixelSize, int weight) {
    static QHash<quint32, QFont> cache;
    const int px = qMax(1, qRound(pixelSize));
    // Size goes in the high 16 bits and weight in the low 16, so 14 px at weight 500 gives 14 ×
    // 65536 + 500 = 918004. The mask keeps the weight out of the size bits.
    const quint32 key = quint32(px) << 16 | quint32(weight & 0xFFFF);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QFont font;
    font.setFamilies(textFamilies());
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    cache.insert(key, font);
    return font;
}

QFont KeltoFonts::monospace(double pixelSize) {
    static QHash<int, QFont> cache;
    const int px = qMax(1, qRound(pixelSize));
    if (auto it = cache.constFind(px); it != cache.constEnd()) return *it;
    QFont font;
    font.setFamilies(textfamilies::monospace());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(px);
    cache.insert(px, font);
    return font;
}

}  // namespace kelto
