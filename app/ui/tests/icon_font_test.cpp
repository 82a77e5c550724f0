/*
 * Holds the icon font, the code points written in the interface's sources and the drawing of icons
 * to one another. The sources are scanned for code points, and each one found must have a row in a
 * name table, the same value in the package's map and a glyph in the font file. Further tests
 * check the small shifts and scalings applied to single icons, then compare painted icons pixel by
 * pixel with plain text drawing. Tests that resolve or paint with the icon font load it first.
 */
#include "app/ui/kelto_glyph.h"
#include "app/ui/kelto_icon_optics.h"
#include "app/ui/skill_item.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"

#include "engine/json.h"
#include "engine/testing/test_support.h"

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QFontInfo>
#include <QRegularExpression>
#include <QSet>
#include <QRawFont>

#include <gtest/gtest.h>

#include <vector>

namespace kelto {
namespace {

// Every code point the interface code draws, by the name the font's own map
// gives it (checked against the package's codepoints.json).
const std::map<char32_t, const char*>& expectedNames() {
    // Static, so the returned reference stays valid and iterators from separate calls belong to
    // the same map. A code point new to the sources needs a row here, and a row whose code point
    // leaves the sources has to go, or the font test fails. A repeated key would be dropped
    // silently, the first row winning.
    static const std::map<char32_t, const char*> names = {
        {0xE151, "search"},
        {0xE326, "file-spreadsheet"},
        {0xE329, "file-type"},
        {0xE048, "arrow-left"},
        {0xE09A, "command"},
        {0xE1FF, "shield-check"},
        {0xE412, "sparkles"},
        {0xE431, "panel-right"},
        {0xE181, "terminal"},
        {0xE31F, "file-pen"},
        {0xE1B1, "wrench"},
        {0xE36A, "braces"},
        {0xE3C6, "brain"},
        {0xE0A9, "cpu"},
        {0xE093, "code"},
        {0xE2A5, "chart-line"},
        {0xE37F, "plug"},
        {0xE118, "mic"},
        {0xE0A1, "corner-down-left"},
        {0xE259, "pin"},
        {0xE1BF, "gauge"},
        {0xE0BA, "eye"},
        {0xE0BB, "eye-off"},
        {0xE0B9, "external-link"},
        {0xE12D, "paperclip"},
        {0xE041, "archive"},
        {0xE29C, "puzzle"},
        {0xE304, "calendar-clock"},
        {0xE154, "settings"},
        {0xE462, "circle-user-round"},
        {0xE1DD, "palette"},
        {0xE0F9, "info"},
        {0xE0D7, "folder"},
        {0xE1F9, "pencil"},
        {0xE172, "square-pen"},
        {0xE18E, "trash-2"},
        {0xE1B2, "x"},
        {0xE0CC, "file-text"},
        {0xE4AE, "presentation"},
        {0xE17D, "table"},
        {0xE12C, "panels-top-left"},
        {0xE5C5, "telescope"},
        {0xE45E, "file-code-corner"},
        {0xE60C, "chart-no-axes-combined"},
        {0xE4FA, "blocks"},
        {0xE206, "code-xml"},
        {0xE20C, "bug"},
        {0xE286, "rocket"},
        {0xE0E2, "git-branch"},
        {0xE0CF, "files"},
        {0xE219, "clipboard-check"},
        {0xE125, "network"},
        {0xE0E8, "globe"},
        {0xE131, "pen-tool"},
        {0xE06C, "check"},
        {0xE06D, "chevron-down"},
        {0xE06F, "chevron-right"},
        {0xE0B6, "more-horizontal"},
        {0xE180, "target"},
        {0xE0F6, "image"},
        {0xE0C0, "file"},
        {0xE077, "circle-alert"},
        {0xE117, "message-square"},
        {0xE145, "refresh-cw"},
        {0xE09E, "copy"},
        {0xE042, "arrow-down"},
        {0xE193, "triangle-alert"},
        {0xE1D1, "list-ordered"},
        {0xE226, "circle-check"},
        {0xE247, "folder-open"},
        {0xE28D, "git-fork"},
        {0xE339, "folder-search"},
        {0xE13D, "plus"},
        {0xE082, "circle-help"},
        {0xE083, "stop-circle"},
        {0xE129, "package"},
        {0xE09B, "compass"},
        {0xE059, "bell"},
        {0xE070, "chevron-up"},
        {0xE049, "arrow-right"},
        {0xE12A, "panel-left"},
        {0xE127, "octagon-alert"},
        {0xE296, "hourglass"},
        {0xE40C, "message-square-plus"},
    };
    return names;
}

// Every code point of the font's private range written in the interface's
// sources (its tests aside), as 0xE… with four hex digits.
QSet<char32_t> codePointsInCode() {
    // A set, so a code point written in several places counts once; the size check in the font
    // test relies on that.
    QSet<char32_t> all;
    // Matches exactly four digits starting with E. The look-around on both sides refuses longer
    // numbers and parts of identifiers, and also a literal with a suffix, such as 0xE1B2u. The
    // scan is plain text, so literals inside comments count too.
    static const QRegularExpression literal(QStringLiteral("(?<![0-9A-Za-z_])0[xX][eE][0-9A-Fa-f]{3}(?![0-9A-Za-z_])"));
    QDirIterator it(test::sourceDir() + QStringLiteral("/app"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The tests have to be left out: the table above would otherwise make each of its own rows
        // look used.
        if (path.contains(QStringLiteral("/tests/"))) continue;
        const QString text = QString::fromUtf8(test::readFile(path));
        // Base 16 accepts the 0x prefix, so the whole match is parsed as it stands: "0xE151" gives
        // 57681.
        for (const QRegularExpressionMatch& m : literal.globalMatch(text))
            all.insert(char32_t(m.captured().toUInt(nullptr, 16)));
    }
    return all;
}

TEST(LucideFont, EveryCodePointInTheCodeIsNamedInThePackageMapAndHasAGlyph) {
    const QString dir = KeltoFonts::fontDir();
    const Json map = parseJson(test::readFile(dir + QStringLiteral("/codepoints.json")).toStdString());
    // Read straight from the file, so the glyph check below asks this font alone and no fallback
    // font can answer for it. The size of 24 has no bearing on which characters it supports.
    QRawFont raw(KeltoFonts::lucideFontPath(), 24);
    ASSERT_TRUE(raw.isValid()) << KeltoFonts::lucideFontPath().toStdString();
    QSet<char32_t> inUse = codePointsInCode();
    // The tables reach every glyph they name through the code above too.
    for (char32_t cp : skillIconCodePoints()) EXPECT_TRUE(inUse.contains(cp)) << std::hex << quint32(cp);
    // Ties the glyph enumeration to the scan: a code point reached through iconOf must also appear
    // as a literal the pattern can find.
    for (KeltoGlyph glyph : kAllKeltoGlyphs) EXPECT_TRUE(inUse.contains(iconOf(glyph).codePoint));
    // Together with the lookup in the loop, this makes the two sets equal: each code point in use
    // needs a row, and there must be at least as many in use as there are rows. A leftover row
    // therefore fails here.
    ASSERT_GE(inUse.size(), qsizetype(expectedNames().size()));
    for (char32_t cp : inUse) {
        auto it = expectedNames().find(cp);
        // Has to stop the test on a miss, because the lines below dereference the iterator.
        ASSERT_NE(it, expectedNames().end()) << std::hex << quint32(cp) << " has no expected name";
        ASSERT_TRUE(map.contains(it->second)) << it->second;
        EXPECT_EQ(map[it->second].get<qint64>(), qint64(cp)) << it->second;
        EXPECT_TRUE(raw.supportsCharacter(uint(cp))) << std::hex << quint32(cp);
    }
}

TEST(LucideFont, Lucide400ResolvesToTheLoadedFont) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    // QFontInfo reports the font really chosen, not the one asked for, so a silent fallback shows
    // up as another family name.
    const QFontInfo info(KeltoFonts::icon(20));
    EXPECT_EQ(info.family(), KeltoFonts::lucideFamily());
    const QFontInfo cjk(KeltoFonts::text(13, 400));
    // Only asks that the text font resolves to something; the family itself isn't pinned.
    EXPECT_FALSE(cjk.family().isEmpty());
}

TEST(KeltoIcon, OpticalCorrections) {
    const QPointF centre(10, 10);
    // No glyph: no transform at all.
    EXPECT_TRUE(KeltoIcon::opticTransform(std::nullopt, 20.0, centre).isIdentity());
    // Neutral optic.
    EXPECT_TRUE(KeltoIcon::opticTransform(IconGlyph::lucide(0xE29C), 20.0, centre).isIdentity());
    // 0xE2A5 at 20: scaled 1.06 about the centre, shifted by (+1, −1).
    const QTransform chart = KeltoIcon::opticTransform(IconGlyph::lucide(0xE2A5), 20.0, centre);
    // Scaling about the centre leaves the centre where it is, so mapping that point shows the
    // shift alone: 10 + 1 = 11 across and 10 − 1 = 9 down. The scale is read from m11.
    EXPECT_NEAR(chart.m11(), 1.06, 1e-12);
    EXPECT_NEAR(chart.map(centre).x(), 11.0, 1e-9);
    EXPECT_NEAR(chart.map(centre).y(), 9.0, 1e-9);
    // Without a size the shift is measured on 24.
    const QPointF unsized = KeltoIcon::opticTransform(IconGlyph::lucide(0xE2A5), std::nullopt, centre).map(centre);
    // The shift is proportional to the size: 1 at 20 is a twentieth, which makes 1.2 at 24.
    EXPECT_NEAR(unsized.x() - 10, 1.2, 1e-9);
    EXPECT_NEAR(unsized.y() - 10, -1.2, 1e-9);
    // Only translated / only scaled.
    const QTransform corner = KeltoIcon::opticTransform(IconGlyph::lucide(0xE0A1), 20.0, centre);
    // With no scaling, dy is the shift itself, here 0.024 of 20. In a scaled transform dy also
    // carries the term that keeps the centre in place (10 − 1.06 × 10 = −0.6), which is why the
    // other checks map the centre instead.
    EXPECT_EQ(corner.m11(), 1.0);
    EXPECT_NEAR(corner.dy(), -0.48, 1e-9);
    const QTransform search = KeltoIcon::opticTransform(IconGlyph::lucide(0xE151), 20.0, centre);
    EXPECT_NEAR(search.map(centre).x(), 10, 1e-9);
    EXPECT_NEAR(search.m11(), 1.06, 1e-12);

    KeltoGlyphIcon close(KeltoGlyph::close, 18);
    EXPECT_EQ(close.icon()->codePoint, 0xE1B2u);
    EXPECT_EQ(close.sizeHint(), QSize(18, 18));
}

// A glyph is laid out once and drawn where QPainter::drawText(box,
// Qt::AlignCenter) draws it: the same pixels, byte for byte.
TEST(KeltoIcon, PaintsAsDrawingTheTextCentred) {
    // Both sides of the comparison draw with this font; unloaded, they could agree on a fallback
    // and prove nothing.
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    struct Case {
        char32_t codePoint;
        double size;
        QRectF box;
    };
    const std::vector<Case> cases = {
        {0xE29C, 16, {4, 4, 16, 16}},        // neutral optic
        {0xE2A5, 20, {10.5, 3.25, 20, 20}},  // scaled and shifted, off the pixel grid
        {0xE0A1, 14, {30, 8, 14, 14}},       // shifted only
        {0xE151, 15, {50.75, 6, 30, 18}},    // scaled, in a wider box
        {0xE151, 24, {8, 30, 10, 10}},       // larger than its box: clipped
    };
    // An opaque ground, large enough for each box: the widest reaches 80.75 of 96 across. Soft
    // glyph edges blend into the same colour on both sides.
    const auto blank = [] {
        QImage image(96, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(246, 245, 240));
        return image;
    };
    // Fresh images and painters are made in each pass, so only what paintGlyph itself keeps can
    // carry over from the first to the second.
    for (int pass = 0; pass < 2; ++pass) {  // laid out fresh, then kept
        for (const Case& c : cases) {
            const IconGlyph icon = IconGlyph::lucide(c.codePoint);
            const QColor color(40, 40, 38);
            QImage expected = blank();
            {
                // The inner block ends the painter before the image is compared.
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::TextAntialiasing);
                // Combined with the painter's transform, which is still the identity here. Hints,
                // transform, font and pen are all set by hand for the reference; paintGlyph below
                // gets a bare painter and must arrive at the same state from its arguments.
                p.setTransform(KeltoIcon::opticTransform(icon, c.size, c.box.center()), true);
                p.setFont(KeltoFonts::icon(c.size));
                p.setPen(color);
                p.drawText(c.box, Qt::AlignCenter, icon.text());
            }
            QImage painted = blank();
            {
                QPainter p(&painted);
                KeltoIcon::paintGlyph(p, c.box, icon, c.size, color);
            }
            EXPECT_TRUE(painted == expected)
                << std::hex << quint32(c.codePoint) << " at " << std::dec << c.size << " pass " << pass;
        }
    }
}

}  // namespace
}  // namespace kelto
