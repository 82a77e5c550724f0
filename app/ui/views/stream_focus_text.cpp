#include "app/ui/views/stream_focus_text.h"

#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_fonts.h"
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
    const bool on = m_active && !desktopappearance::reduceMotion();
    m_now = Clock::current().monotonicMicros();
    m_tracker.sync(m_text, on, m_now);
    if (!m_tracker.isFocusing()) {
        m_ticks.cancel();
        return;
    }
    if (!m_ticks.isActive()) {
        m_ticks = Clock::current().frameTicks([this](qint64 now) { onFrame(now); }, this);
    }
}

void StreamFocusText::onFrame(qint64 nowMicros) {
    updateFocusingLines();  // where the pieces were
    m_now = nowMicros;
    if (!m_tracker.advance(nowMicros)) m_ticks.cancel();
    updateFocusingLines();
}

void StreamFocusText::updateFocusingLines() {
    if (!m_tracker.isFocusing()) return;
    const double h = lineHeight();
    const int reach = blur::reachFor(focusLookFor(0).sigma);
    QRect dirty;
    for (const Line& line : linesAt(width())) {
        for (const FocusChunk& chunk : m_tracker.chunks()) {
            if (chunk.start < line.end && chunk.end > line.start) {
                dirty |= QRect(0, int(std::floor(line.top)), width(), int(std::ceil(h))).adjusted(0, -reach, 0, reach);
                break;
            }
        }
    }
    if (!dirty.isEmpty()) update(dirty);
}

double StreamFocusText::lineHeight() const { return m_style.pixelSize * m_style.height; }

const std::vector<StreamFocusText::Line>& StreamFocusText::linesAt(double width) const {
    if (m_width == width) return m_lines;
    m_width = width;
    m_paragraphs.clear();
    m_lines.clear();
    const QFont font = KeltoFonts::text(m_style.pixelSize, m_style.weight);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    const double h = lineHeight();
    double top = 0;
    qsizetype offset = 0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, width));
            line.setPosition({0, 0});
        }
        layout->endLayout();
        if (layout->lineCount() == 0) top += h;  // an empty paragraph still takes a line
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            m_lines.push_back(
                Line{line, offset + line.textStart(), offset + line.textStart() + line.textLength(), top});
            top += h;
        }
        offset += paragraph.size() + 1;
        m_paragraphs.push_back(std::move(layout));
    }
    return m_lines;
}

QSize StreamFocusText::sizeHint() const {
    QFontMetricsF metrics(KeltoFonts::text(m_style.pixelSize, m_style.weight));
    double widest = 0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    const int w = int(std::ceil(widest));
    return {w, heightForWidth(w)};
}

QSize StreamFocusText::minimumSizeHint() const { return {0, int(std::ceil(lineHeight()))}; }

int StreamFocusText::heightForWidth(int width) const {
    const auto& lines = linesAt(width + 0.5);
    double bottom = lines.empty() ? lineHeight() : lines.back().top + lineHeight();
    // Trailing empty paragraphs take their lines too.
    qsizetype trailing = 0;
    for (qsizetype i = m_text.size() - 1; i >= 0 && m_text[i] == QLatin1Char('\n'); --i) ++trailing;
    if (!lines.empty()) bottom += trailing * lineHeight();
    return int(std::ceil(bottom));
}

void StreamFocusText::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = textColor();
    const double h = lineHeight();
    const qreal dpr = devicePixelRatioF();
    for (const Line& l : linesAt(width() + 0.5)) {
        if (l.top > event->rect().bottom() + h || l.top + h < event->rect().top() - h) continue;
        const double extent = l.line.ascent() + l.line.descent();
        const double baseline = extent > 0 ? l.line.ascent() * h / extent : l.line.ascent();
        const QPointF origin(0, l.top + baseline - l.line.ascent());
        // Cut points: the line's ends and every chunk edge inside it.
        std::vector<qsizetype> cuts{l.start, l.end};
        for (const FocusChunk& c : m_tracker.chunks()) {
            if (c.start > l.start && c.start < l.end) cuts.push_back(c.start);
            if (c.end > l.start && c.end < l.end) cuts.push_back(c.end);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        const qsizetype paragraphStart = l.start - l.line.textStart();
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const qsizetype a = cuts[i], b = cuts[i + 1];
            const double x0 = l.line.cursorToX(int(a - paragraphStart));
            const double x1 = l.line.cursorToX(int(b - paragraphStart));
            const QRectF piece(std::min(x0, x1), l.top, std::abs(x1 - x0), h);
            const auto eased = m_tracker.easedAt(a, m_now);
            painter.setPen(ink);
            if (!eased || *eased >= 1) {
                painter.save();
                // Glyphs may overhang their advance a little at the line's ends.
                painter.setClipRect(piece.adjusted(i == 0 ? -h : 0, 0, i + 2 == cuts.size() ? h : 0, 0));
                l.line.draw(&painter, origin);
                painter.restore();
                continue;
            }
            const FocusLook look = focusLookFor(*eased);
            const int reach = blur::reachFor(look.sigma);
            const QRect box = piece.toAlignedRect().adjusted(-reach, -reach, reach, reach);
            QImage image(box.size() * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::TextAntialiasing);
                p.translate(-box.topLeft());
                p.setClipRect(piece);
                p.setPen(ink);
                l.line.draw(&p, origin);
            }
            blur::gaussian(image, look.sigma * dpr);
            painter.save();
            painter.setOpacity(look.alpha);
            painter.drawImage(box.topLeft(), image);
            painter.restore();
        }
    }
}

bool StreamFocusText::event(QEvent* event) {
    // Reduced motion may have moved with the desktop's appearance.
    if (event->type() == KeltoAppearanceScope::changeEventType()) sync();
    if (event->type() == QEvent::Resize) m_width.reset();
    return QWidget::event(event);
}

}  // namespace kelto
