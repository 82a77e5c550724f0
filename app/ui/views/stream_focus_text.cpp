/*
 * Text, activation and appearance changes all go through sync, which hands the text to the tracker
 * and keeps a frame tick running while something is still focusing. Each tick moves m_now, the
 * time painting uses, so a repaint between ticks shows the same state again. The laid-out
 * paragraphs are cached by width and shared by measuring, finding dirty lines and painting, so
 * whatever changes the text has to reset m_width as well.
 */
#include "app/ui/views/stream_focus_text.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTextLine>

#include <algorithm>
#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/stream_focus_paint.h"
#include "app/ui/views/stream_focus_scope.h"

namespace kelto {

StreamFocusText::StreamFocusText(const QString& text, KeltoTextStyle style, bool active, std::function<QColor()> color,
                                 QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_active(active), m_color(std::move(color)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
    sync();
}

void StreamFocusText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The cache is checked by width alone; without this reset the old text's lines would be
    // measured and painted at an unchanged width.
    m_width.reset();
    setAccessibleName(text);
    updateGeometry();
    sync();
    update();
}

void StreamFocusText::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    sync();
    update();
}

QColor StreamFocusText::textColor() const { return m_color ? m_color() : palette().color(QPalette::WindowText); }

void StreamFocusText::sync() {
    // Reduced motion overrides m_active without changing it, so the effect can return at a later
    // sync once the setting is off.
    const bool on = m_active && !desktopappearance::reduceMotion();
    m_now = Clock::current().monotonicMicros();
    m_tracker.sync(m_text, on, m_now);
    if (!m_tracker.isFocusing()) {
        m_ticks.cancel();
        return;
    }
    // A tick already running is kept, as sync comes with each change of the text.
    if (!m_ticks.isActive()) {
        m_ticks = Clock::current().frameTicks([this](qint64 now) { onFrame(now); }, this);
    }
}

void StreamFocusText::onFrame(qint64 nowMicros) {
    // Must come before advance: when the last piece settles, the second call returns early because
    // nothing is focusing, and this region alone gets the lines repainted sharp. Painting itself
    // happens later, with the new m_now.
    updateFocusingLines();  // where the pieces were
    m_now = nowMicros;
    m_images.nextFrame();
    if (!m_tracker.advance(nowMicros)) {
        m_ticks.cancel();
        m_images.entries.clear();
    }
    updateFocusingLines();
}

void StreamFocusText::updateFocusingLines() {
    if (!m_tracker.isFocusing()) return;
    QRegion dirty;
    for (const Paragraph& p : paragraphsAt(width() + 0.5)) {
        for (const FocusChunk& chunk : m_tracker.chunks()) {
            for (const QRectF& r : streamfocus::lineRects(*p.layout, {0, p.top}, p.offset, chunk.start, chunk.end))
                dirty += r.toAlignedRect();
        }
    }
    if (!dirty.isEmpty()) update(dirty);
}

double StreamFocusText::lineHeight() const { return m_style.pixelSize * m_style.height; }

// The reference points into the cache: a call with another width clears it and destroys the
// layouts, so it must not be held across such a call.
const std::vector<StreamFocusText::Paragraph>& StreamFocusText::paragraphsAt(double width) const {
    // An empty m_width equals no number, so a reset leads to a rebuild here.
    if (m_width == width) return m_paragraphs;
    m_width = width;
    m_paragraphs.clear();
    m_lastLineTop.reset();
    const QFont font = KeltoFonts::text(m_style.pixelSize, m_style.weight);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    const double h = lineHeight();
    double top = 0;
    qsizetype offset = 0;
    for (const QString& text : m_text.split(QLatin1Char('\n'))) {
        Paragraph p{std::make_unique<QTextLayout>(text, font), offset, top};
        p.layout->setTextOption(option);
        p.layout->setCacheEnabled(true);
        p.layout->beginLayout();
        double lineTop = 0;
        for (;;) {
            QTextLine line = p.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, width));
            // Lines `h` tall, the leading shared between ascent and descent.
            const double extent = line.ascent() + line.descent();
            // With ascent 12, descent 4 and h 20 the baseline lies at 12 * 20 / 16 = 15, so the
            // line is placed 3 down and has 1 left below it. A zero extent would divide by zero
            // and keeps the plain ascent.
            const double baseline = extent > 0 ? line.ascent() * h / extent : line.ascent();
            line.setPosition({0, lineTop + baseline - line.ascent()});
            m_lastLineTop = top + lineTop;
            lineTop += h;
        }
        p.layout->endLayout();
        top += p.layout->lineCount() == 0 ? h : lineTop;  // an empty paragraph still takes a line
        // The extra 1 is the newline that split took out. In "ab\ncd" the second paragraph starts
        // at 3, which keeps the offsets in step with the tracker, as it follows the whole text.
        offset += text.size() + 1;
        m_paragraphs.push_back(std::move(p));
    }
    return m_paragraphs;
}

QSize StreamFocusText::sizeHint() const {
    QFontMetricsF metrics(KeltoFonts::text(m_style.pixelSize, m_style.weight));
    double widest = 0;
    // Paragraphs are measured apart because a newline breaks the line at any width; the widest
    // one, unwrapped, sets the hint.
    for (const QString& paragraph : m_text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    const int w = int(std::ceil(widest));
    return {w, heightForWidth(w)};
}

QSize StreamFocusText::minimumSizeHint() const { return {0, int(std::ceil(lineHeight()))}; }

int StreamFocusText::heightForWidth(int width) const {
    // The same half pixel is added when painting and when finding dirty lines, so the height
    // belongs to the line breaks that are painted and the cached layout serves all three.
    paragraphsAt(width + 0.5);
    double bottom = m_lastLineTop ? *m_lastLineTop + lineHeight() : lineHeight();
    // Trailing empty paragraphs take their lines too.
    qsizetype trailing = 0;
    for (qsizetype i = m_text.size() - 1; i >= 0 && m_text[i] == QLatin1Char('\n'); --i) ++trailing;
    if (m_lastLineTop) bottom += trailing * lineHeight();
    return int(std::ceil(bottom));
}

void StreamFocusText::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(textColor());
    const double reach = lineHeight();
    for (const Paragraph& p : paragraphsAt(width() + 0.5)) {
        // Grown by one line height above and below, as blurred pieces can reach past the layout's
        // own box. Paragraphs still outside the repainted rectangle are skipped.
        const QRectF box = p.layout->boundingRect().translated(0, p.top).adjusted(0, -reach, 0, reach);
        if (box.bottom() < event->rect().top() || box.top() > event->rect().bottom()) continue;
        streamfocus::paintLayout(painter, *p.layout, {0, p.top}, p.offset, m_tracker, m_now, m_images);
    }
}

bool StreamFocusText::event(QEvent* event) {
    // Reduced motion may have moved with the desktop's appearance.
    if (event->type() == KeltoAppearanceScope::changeEventType()) sync();
    if (event->type() == QEvent::Resize) m_width.reset();
    return QWidget::event(event);
}

}  // namespace kelto
