#include "app/ui/views/kelto_text_block.h"

#include "app/ui/views/kelto_fonts.h"

#include <QCache>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace kelto {

namespace {

// Every paragraph of a text laid out at one width.
struct LaidOut {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
};

// Views paint the same texts frame after frame; shaping is the costly part,
// so laid-out texts are kept (by text, font and width).
const LaidOut& laidOut(const QString& text, const QFont& font, double width) {
    static QCache<QString, LaidOut> cache(400);
    QString key = font.key();
    key += QChar(0x1f);
    key += QString::number(width, 'g', 8);
    key += QChar(0x1f);
    key += text;
    if (const LaidOut* hit = cache.object(key)) return *hit;
    auto* laid = new LaidOut;
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width < 0 ? 1e6 : std::max(1.0, width));
            line.setPosition({0, 0});
        }
        layout->endLayout();
        laid->paragraphs.push_back(std::move(layout));
    }
    cache.insert(key, laid);
    return *laid;
}

// Calls `visit` with each line of `text` laid out at `width` (no wrapping
// when negative), in order.
template <typename Visit>
void forEachLine(const QString& text, const QFont& font, double width, Visit visit) {
    const LaidOut& laid = laidOut(text, font, width);
    for (const auto& layout : laid.paragraphs) {
        // An empty paragraph still takes a line.
        for (int i = 0; i < std::max(1, layout->lineCount()); ++i) visit(*layout, i);
    }
}

}  // namespace

KeltoTextBlock::KeltoTextBlock(const QString& text, KeltoTextStyle style, std::function<QColor()> color,
                               QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_color(std::move(color)) {
    setFont(fontOf(style));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void KeltoTextBlock::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

QColor KeltoTextBlock::textColor() const { return m_color ? m_color() : palette().color(QPalette::WindowText); }

QFont KeltoTextBlock::fontOf(const KeltoTextStyle& style) { return KeltoFonts::text(style.pixelSize, style.weight); }

double KeltoTextBlock::naturalWidth(const QString& text, const KeltoTextStyle& style) {
    double widest = 0;
    forEachLine(text, fontOf(style), -1, [&](QTextLayout& layout, int i) {
        if (i < layout.lineCount()) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    });
    return widest;
}

double KeltoTextBlock::heightFor(const QString& text, const KeltoTextStyle& style, double width) {
    int lines = 0;
    forEachLine(text, fontOf(style), width, [&](QTextLayout&, int) { ++lines; });
    return lines * lineHeight(style);
}

void KeltoTextBlock::paint(QPainter& painter, const QRectF& box, const QString& text, const KeltoTextStyle& style,
                           const QColor& color, Qt::Alignment alignment) {
    const QFont font = fontOf(style);
    const double h = lineHeight(style);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    double top = box.top();
    forEachLine(text, font, box.width(), [&](QTextLayout& layout, int i) {
        if (i < layout.lineCount()) {
            const QTextLine line = layout.lineAt(i);
            double x = box.left();
            if (alignment & Qt::AlignHCenter) x += (box.width() - line.naturalTextWidth()) / 2;
            else if (alignment & Qt::AlignRight) x += box.width() - line.naturalTextWidth();
            // The line box is h tall; ascent and descent keep their proportion.
            const double extent = line.ascent() + line.descent();
            const double baseline = extent > 0 ? line.ascent() * h / extent : line.ascent();
            line.draw(&painter, {x, top + baseline - line.ascent()});
        }
        top += h;
    });
    painter.restore();
}

QSize KeltoTextBlock::sizeHint() const {
    const int w = int(std::ceil(naturalWidth(m_text, m_style)));
    return {w, heightForWidth(w)};
}

QSize KeltoTextBlock::minimumSizeHint() const { return {0, int(std::ceil(lineHeight(m_style)))}; }

int KeltoTextBlock::heightForWidth(int width) const {
    // The natural width itself must not wrap for rounding.
    return int(std::ceil(heightFor(m_text, m_style, width + 0.5)));
}

void KeltoTextBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0), m_text, m_style, textColor());
}

}  // namespace kelto
