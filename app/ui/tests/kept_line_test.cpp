/*
 * Holds the kept text drawing and measuring to what Qt itself gives. A shared helper prepares the
 * same canvas, painter state, font and pen for both sides, and only the drawing call passed in
 * differs; the two images must then be equal. Each test runs its loops twice, so the second pass
 * meets lines the first has already laid out.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <functional>

#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kept_line.h"

namespace kelto {
namespace {

// Chosen for what can upset a kept layout: outer spaces, Latin mixed with Chinese, a single
// character, and a newline and a tab, which single-line drawing must not treat as breaks.
const QString kTexts[] = {
    QStringLiteral("Kelto"),
    QStringLiteral("  spaced out  "),
    QStringLiteral("新的对话 with Latin"),
    QStringLiteral("默认权限"),
    QStringLiteral("@"),
    QStringLiteral("two\nlines"),
    QStringLiteral("tab\tstop"),
};

// Built on call, not as a global: file-scope objects are made before main, and fonts need the
// application object.
std::vector<QFont> fonts() {
    return {KeltoFonts::text(13, 400), KeltoFonts::text(12, 500), KeltoFonts::text(15, 600), KeltoFonts::text(10, 600)};
}

// The ratio shapes the image before a painter exists, while prepare acts on the open painter; that
// is why they are separate fields.
struct PainterSetup {
    const char* name;
    double ratio;
    std::function<void(QPainter&)> prepare;
};

const PainterSetup kPainters[] = {
    {"plain", 1, [](QPainter&) {}},
    {"shifted", 1, [](QPainter& p) { p.translate(0.5, 0.25); }},
    {"twice the resolution", 2, [](QPainter& p) { p.translate(1, 0); }},
    {"scaled down, faded", 1,
     [](QPainter& p) {
         p.scale(0.8, 0.8);
         p.setOpacity(0.6);
     }},
    {"right to left", 1, [](QPainter& p) { p.setLayoutDirection(Qt::RightToLeft); }},
};

QImage painted(const PainterSetup& setup, const QFont& font, const std::function<void(QPainter&)>& draw) {
    // The canvas is 240 by 48 in painter units under each setup; at ratio 2 it holds 480 by 96
    // pixels.
    QImage image(QSize(240, 48) * setup.ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 245, 240));
    // Must be set before the painter opens, since the painter takes its scale from the image at
    // that moment.
    image.setDevicePixelRatio(setup.ratio);
    QPainter p(&image);
    // Runs ahead of font and pen, so a setup that changed either would be overridden.
    setup.prepare(p);
    p.setFont(font);
    p.setPen(QColor(40, 40, 38));
    draw(p);
    return image;
}

// Kept or fresh, pixel for pixel what drawText draws: every alignment,
// fractional and clipped rectangles, scaled and faded painters, and the
// same text in another font right after.
TEST(KeptLine, DrawsInARectangleAsDrawTextDoes) {
    // The 9.5-high rectangle is lower than even the smallest font size, 10, so text overruns it in
    // each font.
    const QRectF rects[] = {
        {8, 0, 180, 32}, {10.5, 3.25, 120, 19}, {4, 7.5, 64.75, 16}, {30, 2, 200, 9.5}, {0.25, 11, 44, 21}};
    const Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                    Qt::AlignCenter, Qt::AlignHCenter | Qt::AlignTop, Qt::AlignLeft | Qt::AlignBottom};
    for (int pass = 0; pass < 2; ++pass) {  // laid out fresh, then kept
        for (const PainterSetup& setup : kPainters) {
            for (const QString& text : kTexts) {
                for (const QFont& f : fonts()) {
                    for (const QRectF& r : rects) {
                        for (const Qt::Alignment align : aligns) {
                            // drawIn is given only an alignment and draws one line, so the
                            // reference needs the single-line flag; without it "two\nlines" would
                            // break in two.
                            const QImage expected = painted(
                                setup, f, [&](QPainter& p) { p.drawText(r, int(align) | Qt::TextSingleLine, text); });
                            const QImage drawn =
                                painted(setup, f, [&](QPainter& p) { keptline::drawIn(p, r, align, text); });
                            // Stops at the first difference. The loops make 7000 comparisons (2
                            // passes, 5 painters, 7 texts, 4 fonts, 5 rectangles, 5 alignments),
                            // so the message names the combination.
                            ASSERT_TRUE(drawn == expected)
                                << setup.name << " " << text.toStdString() << " " << f.pixelSize() << "/" << f.weight()
                                << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " align "
                                << int(align) << " pass " << pass;
                        }
                    }
                }
            }
        }
    }
}

TEST(KeptLine, DrawsAtABaselineAsDrawTextDoes) {
    // A point fixes the baseline, with no rectangle to align or clip to. The last one starts left
    // of the image, so the text's beginning is cut by the image edge.
    const QPointF baselines[] = {{0, 20}, {3.5, 17.25}, {12.75, 30.5}, {-4, 12}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const PainterSetup& setup : kPainters) {
            for (const QString& text : kTexts) {
                for (const QFont& f : fonts()) {
                    for (const QPointF& at : baselines) {
                        const QImage expected = painted(setup, f, [&](QPainter& p) { p.drawText(at, text); });
                        const QImage drawn = painted(setup, f, [&](QPainter& p) { keptline::drawAt(p, at, text); });
                        ASSERT_TRUE(drawn == expected) << setup.name << " " << text.toStdString() << " "
                                                       << f.pixelSize() << " at " << at.x() << "," << at.y();
                    }
                }
            }
        }
    }
}

TEST(KeptLine, AdvanceIsTheFontMetricsAdvance) {
    // No painter takes part, so widths are in plain font units of the unscaled screen. Equality is
    // exact: the kept width must be the very number QFontMetricsF returns.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& text : kTexts) {
            for (const QFont& f : fonts())
                EXPECT_EQ(keptline::advance(text, f), QFontMetricsF(f).horizontalAdvance(text)) << text.toStdString();
        }
    }
    // A null string must measure zero, not fail.
    EXPECT_EQ(keptline::advance(QString(), KeltoFonts::text(13, 400)), 0);
}

}  // namespace
}  // namespace kelto
