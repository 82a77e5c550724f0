#include "app/ui/views/kelto_icon.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_icon_optics.h"
#include "app/ui/views/kelto_fonts.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace kelto {

namespace {

// A glyph laid out once per text and font: drawing text shapes it again on
// every call, and the icons of a workbench frame are a tenth of its paint.
struct LaidOutGlyph {
    QTextLayout layout;
    double leading = 0, height = 0, advance = 0, width = 0;
};

struct GlyphKey {
    QString text;
    QFont font;  // compared by what it asks for, cheaper than its key text
    int dpi = 0;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

size_t qHash(const GlyphKey& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.dpi); }

const LaidOutGlyph& laidOut(const QString& text, const QFont& font, QPaintDevice* device) {
    static QCache<GlyphKey, LaidOutGlyph> cache(256);
    const GlyphKey key{text, font, device ? device->logicalDpiY() : 0};
    if (LaidOutGlyph* hit = cache.object(key)) return *hit;
    auto* glyph = new LaidOutGlyph;
    glyph->layout.setText(text);
    glyph->layout.setFont(QFont(font, device));
    glyph->layout.setCacheEnabled(true);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    glyph->layout.setTextOption(option);
    glyph->layout.beginLayout();
    QTextLine line = glyph->layout.createLine();
    if (line.isValid()) line.setLineWidth(0x01000000);
    glyph->layout.endLayout();
    if (line.isValid()) {
        glyph->height = line.ascent() + line.descent();
        glyph->advance = line.horizontalAdvance();
        glyph->width = std::max(0.0, line.naturalTextWidth());
    }
    cache.insert(key, glyph);
    return *glyph;
}

// As QPainter::drawText(box, Qt::AlignCenter, text) places one line.
void drawCentred(QPainter& painter, const QRectF& box, const QString& text) {
    const LaidOutGlyph& glyph = laidOut(text, painter.font(), painter.device());
    if (glyph.layout.lineCount() == 0) return;
    const double yoff = (box.height() - glyph.height) / 2;
    const QRectF bounds(box.x() + (box.width() - glyph.width) / 2, box.y() + yoff, glyph.width, glyph.height);
    const bool clip = !box.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    glyph.layout.lineAt(0).draw(&painter, QPointF(box.x() + (box.width() - glyph.advance) / 2, box.y() + yoff));
    if (clip) painter.restore();
}

}  // namespace

KeltoIcon::KeltoIcon(std::optional<IconGlyph> icon, std::optional<double> size, std::optional<QColor> color,
                     QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeltoIcon::setIcon(std::optional<IconGlyph> icon) {
    m_icon = std::move(icon);
    update();
}

void KeltoIcon::setIconSize(std::optional<double> size) {
    m_size = size;
    updateGeometry();
    update();
}

void KeltoIcon::setColor(std::optional<QColor> color) {
    m_color = color;
    update();
}

void KeltoIcon::setColorSource(std::function<QColor()> source) {
    m_colorSource = std::move(source);
    update();
}

QColor KeltoIcon::paintedColor() const {
    if (m_colorSource) return m_colorSource();
    return m_color.value_or(palette().color(QPalette::WindowText));
}

QTransform KeltoIcon::opticTransform(const std::optional<IconGlyph>& icon, std::optional<double> size, QPointF centre) {
    QTransform transform;
    if (!icon) return transform;
    const KeltoOptic optic = KeltoIconOptics::of(*icon);
    const double reference = size.value_or(kDefaultSize);
    if (optic.dx != 0 || optic.dy != 0) transform.translate(optic.dx * reference, optic.dy * reference);
    if (optic.scale != 1.0) {
        transform.translate(centre.x(), centre.y());
        transform.scale(optic.scale, optic.scale);
        transform.translate(-centre.x(), -centre.y());
    }
    return transform;
}

void KeltoIcon::paintGlyph(QPainter& painter, const QRectF& box, const IconGlyph& icon, double size,
                           const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(opticTransform(icon, size, box.center()), true);
    QFont font = KeltoFonts::icon(size);
    if (icon.fontFamily != QLatin1String("Lucide400")) font.setFamily(icon.fontFamily);
    painter.setFont(font);
    painter.setPen(color);
    drawCentred(painter, box, icon.text());
    painter.restore();
}

QSize KeltoIcon::sizeHint() const {
    const int side = qCeil(m_size.value_or(kDefaultSize));
    return {side, side};
}

void KeltoIcon::paintEvent(QPaintEvent*) {
    if (!m_icon) return;
    QPainter painter(this);
    const double size = m_size.value_or(kDefaultSize);
    paintGlyph(painter, QRectF(rect()), *m_icon, size, paintedColor());
}

}  // namespace kelto
