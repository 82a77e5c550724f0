#include "app/ui/views/kelto_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace kelto {

namespace {
QString g_lucideFamily;
bool g_lucideTried = false;
}  // namespace

QString KeltoFonts::fontDir() {
    const QString fromEnv = qEnvironmentVariable("KELTO_FONT_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelto/fonts"));
}

QString KeltoFonts::lucideFontPath() { return fontDir() + QStringLiteral("/lucide.ttf"); }

bool KeltoFonts::ensureLucide() {
    if (g_lucideTried) return !g_lucideFamily.isEmpty();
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

QFont KeltoFonts::icon(double pixelSize) {
    ensureLucide();
    QFont font(QStringLiteral("Lucide400"));
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QStringList KeltoFonts::textFamilies() {
    return {QStringLiteral("Helvetica Neue"), QStringLiteral("PingFang SC"), QStringLiteral("Hiragino Sans GB"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Arial")};
}

QFont KeltoFonts::text(double pixelSize, int weight) {
    QFont font;
    font.setFamilies(textFamilies());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont KeltoFonts::monospace(double pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

}  // namespace kelto
