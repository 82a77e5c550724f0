#include "app/workbench/views/workbench_paint.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kept_line.h"

namespace kelto::wbpaint {

QFont font(double pixelSize, int weight) { return KeltoFonts::text(pixelSize, weight); }

namespace {

// A label as cut: building QFont::key() and the width's text for every
// label cost more than the painting of some of them.
struct ElidedKey {
    QString text;
    QFont font;
    double width = 0;
    bool operator==(const ElidedKey& other) const {
        return width == other.width && text == other.text && font == other.font;
    }
};

size_t qHash(const ElidedKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.width); }

}  // namespace

QString elided(const QString& text, const QFont& f, double width) {
    // Rows paint their labels on every frame of a resize at the same few
    // widths; eliding shapes the whole text each time.
    static QHash<ElidedKey, QString> known;
    const ElidedKey key{text, f, width};
    if (const auto hit = known.constFind(key); hit != known.cend()) return *hit;
    if (known.size() >= 2048) known.clear();
    QString shown = QFontMetricsF(f).elidedText(text, Qt::ElideRight, width);
    known.insert(key, shown);
    return shown;
}

QString drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& f, const QColor& color,
                 Qt::Alignment align) {
    QString shown = elided(text, f, rect.width());
    p.setFont(f);
    p.setPen(color);
    keptline::drawIn(p, rect, align, shown);
    return shown;
}

double textWidth(const QString& text, const QFont& f) { return keptline::advance(text, f); }

void drawGlyph(QPainter& p, const QRectF& box, const IconGlyph& glyph, double size, const QColor& color) {
    KeltoIcon::paintGlyph(p, box, glyph, size, color);
}

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                 double borderWidth) {
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(rect, radius, fill, border, borderWidth));
}

QColor alpha(const QColor& color, double a) { return colormath::withAlpha(color, a); }

}  // namespace kelto::wbpaint
