/*
 * Shapes text into lines, measures it and draws it with a line height set by the style instead of
 * the font. KeltoTextLayout splits the text at newlines, wraps each paragraph and keeps the result
 * for one width, so that measuring and then painting at that width shapes the text once.
 * KeltoTextBlock wraps one such layout in a widget and reports height for width. Its static
 * functions build a short-lived layout for each call, except that naturalWidth first looks in a
 * table of known widths.
 */
#include "app/ui/views/kelto_text_block.h"

#include "app/ui/views/kelto_fonts.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace kelto {

namespace {

struct NaturalWidthKey {
    QString text;
    QFont font;
    bool operator==(const NaturalWidthKey&) const = default;
};

// Hashes the same two fields that operator== compares, so equal keys have equal hashes, as QHash
// requires.
size_t qHash(const NaturalWidthKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font); }

}  // namespace

// --- layout ---

KeltoTextLayout::KeltoTextLayout(QString text, KeltoTextStyle style) : m_text(std::move(text)), m_style(style) {}

// All cached measures depend on the text, so they are dropped together. m_wrapped may keep its old
// paragraphs: with m_wrappedWidth empty, wrappedAt replaces them before anyone reads them.
void KeltoTextLayout::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_wrappedWidth.reset();
    m_naturalWidth.reset();
    m_lineCounts.clear();
}

void KeltoTextLayout::setStyle(const KeltoTextStyle& style) {
    if (style == m_style) return;
    m_style = style;
    m_wrappedWidth.reset();
    m_naturalWidth.reset();
    m_lineCounts.clear();
}

KeltoTextLayout::Paragraphs KeltoTextLayout::layOut(double width) const {
    ++m_layouts;
    const QFont font = KeltoTextBlock::fontOf(m_style);
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    Paragraphs paragraphs;
    // split keeps empty parts, so "a", a blank line and "b" give three paragraphs, and an empty
    // text gives one.
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        // Keeps the shaping data after endLayout, as the same layout is measured and drawn
        // repeatedly.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width < 0 ? 1e6 : std::max(1.0, width));
            // Lines all sit at the origin because paint works out their real positions.
            line.setPosition({0, 0});
        }
        layout->endLayout();
        paragraphs.push_back(std::move(layout));
    }
    return paragraphs;
}

// Holds one width at a time, compared exactly. The returned reference shows the new lines once
// another width is asked for, so don't keep it across calls.
const KeltoTextLayout::Paragraphs& KeltoTextLayout::wrappedAt(double width) const {
    if (m_wrappedWidth != width) {
        m_wrapped = layOut(width);
        m_wrappedWidth = width;
    }
    return m_wrapped;
}

// Visits lines from top to bottom. The index can equal lineCount() for a paragraph without lines,
// so a visitor must check it before calling lineAt.
template <typename Visit>
void KeltoTextLayout::forEachLine(const Paragraphs& paragraphs, Visit visit) const {
    for (const auto& layout : paragraphs) {
        // An empty paragraph still takes a line.
        for (int i = 0; i < std::max(1, layout->lineCount()); ++i) visit(*layout, i);
    }
}

double KeltoTextLayout::naturalWidth() const {
    if (!m_naturalWidth) {
        double widest = 0;
        // Kept apart from the wrapped layout, which keeps its width.
        forEachLine(layOut(-1), [&](QTextLayout& layout, int i) {
            if (i < layout.lineCount()) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        });
        // The optional tells a measured width of 0 from one not measured yet, so an empty text
        // isn't shaped again on each call.
        m_naturalWidth = widest;
    }
    return *m_naturalWidth;
}

double KeltoTextLayout::heightFor(double width) const {
    // Layouts ask at several widths in one pass; the line counts of the last
    // few are kept so only a new width shapes the text again.
    for (const auto& [w, lines] : m_lineCounts)
        if (w == width) return lines * KeltoTextBlock::lineHeight(m_style);
    int lines = 0;
    forEachLine(wrappedAt(width), [&](QTextLayout&, int) { ++lines; });
    // Drops the width that was added first, even if it was asked for recently.
    if (m_lineCounts.size() >= 4) m_lineCounts.erase(m_lineCounts.begin());
    m_lineCounts.emplace_back(width, lines);
    return lines * KeltoTextBlock::lineHeight(m_style);
}

void KeltoTextLayout::paint(QPainter& painter, const QRectF& box, const QColor& color, Qt::Alignment alignment) const {
    const double h = KeltoTextBlock::lineHeight(m_style);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    double top = box.top();
    forEachLine(wrappedAt(box.width()), [&](QTextLayout& layout, int i) {
        if (i < layout.lineCount()) {
            const QTextLine line = layout.lineAt(i);
            double x = box.left();
            if (alignment & Qt::AlignHCenter)
                x += (box.width() - line.naturalTextWidth()) / 2;
            else if (alignment & Qt::AlignRight)
                x += box.width() - line.naturalTextWidth();
            // The line box is h tall; ascent and descent keep their proportion.
            const double extent = line.ascent() + line.descent();
            // For example, ascent 12 and descent 4 in a 20 px line put the baseline at 12 × 20 /
            // 16 = 15. QTextLine::draw takes the top of the line, so the line is drawn 15 - 12 = 3
            // px down.
            const double baseline = extent > 0 ? line.ascent() * h / extent : line.ascent();
            line.draw(&painter, {x, top + baseline - line.ascent()});
        }
        // Advances by h for each visited line, empty ones included, so the drawn height equals
        // what heightFor returns.
        top += h;
    });
    painter.restore();
}

// --- widget ---

KeltoTextBlock::KeltoTextBlock(const QString& text, KeltoTextStyle style, std::function<QColor()> color,
                               QWidget* parent)
    : QWidget(parent), m_layout(text, style), m_color(std::move(color)) {
    setFont(fontOf(style));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts call heightForWidth, so that the block grows taller when it is narrowed.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void KeltoTextBlock::setText(const QString& text) {
    if (text == m_layout.text()) return;
    m_layout.setText(text);
    updateGeometry();
    update();
}

void KeltoTextBlock::setTextStyle(const KeltoTextStyle& style) {
    if (style == m_layout.style()) return;
    m_layout.setStyle(style);
    setFont(fontOf(style));
    updateGeometry();
    update();
}

// The colour function is called at each paint, so a changed colour shows at the next repaint
// without a setter.
QColor KeltoTextBlock::textColor() const { return m_color ? m_color() : palette().color(QPalette::WindowText); }

QFont KeltoTextBlock::fontOf(const KeltoTextStyle& style) {
    QFont font = style.mono ? KeltoFonts::monospace(style.pixelSize) : KeltoFonts::text(style.pixelSize, style.weight);
    // KeltoFonts::monospace is given only the size, so the weight is set here.
    if (style.mono) font.setWeight(QFont::Weight(style.weight));
    if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

double KeltoTextBlock::naturalWidth(const QString& text, const KeltoTextStyle& style) {
    // Size hints ask on every pass of a resize: each text is shaped once per
    // font (the font, not the style, as the families resolve it).
    static QHash<NaturalWidthKey, double> known;
    const NaturalWidthKey key{text, fontOf(style)};
    if (const auto hit = known.constFind(key); hit != known.cend()) return *hit;
    // A full table is emptied whole, which bounds its size without tracking which entries are in
    // use.
    if (known.size() >= 1024) known.clear();
    const double width = KeltoTextLayout(text, style).naturalWidth();
    known.insert(key, width);
    return width;
}

double KeltoTextBlock::heightFor(const QString& text, const KeltoTextStyle& style, double width) {
    return KeltoTextLayout(text, style).heightFor(width);
}

void KeltoTextBlock::paint(QPainter& painter, const QRectF& box, const QString& text, const KeltoTextStyle& style,
                           const QColor& color, Qt::Alignment alignment) {
    KeltoTextLayout(text, style).paint(painter, box, color, alignment);
}

// The height is measured at the rounded-up natural width, so each paragraph counts as one line.
QSize KeltoTextBlock::sizeHint() const {
    const int w = int(std::ceil(m_layout.naturalWidth()));
    return {w, heightForWidth(w)};
}

// A minimum width of 0 lets a layout squeeze the block and wrap its text.
QSize KeltoTextBlock::minimumSizeHint() const { return {0, int(std::ceil(lineHeight(m_layout.style())))}; }

int KeltoTextBlock::heightForWidth(int width) const {
    // The natural width itself must not wrap for rounding.
    return int(std::ceil(m_layout.heightFor(width + 0.5)));
}

void KeltoTextBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Adds the same 0.5 px as heightForWidth. A block 58 px wide is measured and painted at 58.5,
    // so the lines break alike and the wrapped layout can be reused.
    m_layout.paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0), textColor());
}

}  // namespace kelto
