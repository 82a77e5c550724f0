/*
 * Lays out and paints a title row of glyph, text and trailing widget from left to right. The
 * trailing widget keeps its size and the text takes what is left. Resizing and painting compute
 * the same text width separately, so a change to one needs the same change in the other.
 */
#include "app/workbench/views/workbench_title.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

namespace {

constexpr int kGlyph = 16;
constexpr int kGlyphGap = 12;
constexpr int kTrailingGap = 4;

// A valid size hint is raised to the minimum size: 60 × 20 with a minimum height of 24 gives 60 ×
// 24. A widget without a valid hint keeps its current size, or its minimum if that is larger.
QSize trailingSize(const QWidget* w) {
    const QSize hint = w->sizeHint();
    return hint.isValid() ? hint.expandedTo(w->minimumSize()) : w->minimumSize().expandedTo(w->size());
}

}  // namespace

WorkbenchTitle::WorkbenchTitle(const QString& text, std::optional<IconGlyph> glyph, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_text(text), m_glyph(std::move(glyph)), m_trailing(trailing) {
    setObjectName(QStringLiteral("workbench-title"));
    setAccessibleName(text);
    if (m_trailing) m_trailing->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
}

QSize WorkbenchTitle::sizeHint() const {
    double w = wbpaint::textWidth(m_text, wbpaint::font(13)) + 2;
    if (m_glyph) w += kGlyph + kGlyphGap;
    if (m_trailing) w += kTrailingGap + trailingSize(m_trailing).width();
    // Rounds up so that a fraction of a pixel does not cut the text.
    return QSize(int(std::ceil(w)), 28);
}

double WorkbenchTitle::textRoom() const {
    double room = width();
    if (m_glyph) room -= kGlyph + kGlyphGap;
    if (m_trailing) room -= kTrailingGap + trailingSize(m_trailing).width();
    // At a width of 200, a glyph takes 28 and a trailing widget of 60 takes 64, which leaves 108.
    // A narrower title stops at zero.
    return std::max(0.0, room);
}

void WorkbenchTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_trailing) return;
    const double textW = std::min(textRoom(), wbpaint::textWidth(m_text, wbpaint::font(13)) + 2);
    const QSize s = trailingSize(m_trailing);
    // The trailing widget follows the text instead of the right edge. With that room of 108, a
    // text of 50 puts it at 28 + 52 + 4 = 84, and a long text at 140.
    const double x = (m_glyph ? kGlyph + kGlyphGap : 0) + textW + kTrailingGap;
    m_trailing->setGeometry(int(x), (height() - s.height()) / 2, s.width(), s.height());
}

// Presses on the glyph and the text go to what lies beneath (the drag area).
bool WorkbenchTitle::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: event->ignore(); return false;
        default: return QWidget::event(event);
    }
}

void WorkbenchTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = 0;
    if (m_glyph) {
        wbpaint::drawGlyph(p, QRectF(0, 0, kGlyph, height()), *m_glyph, kGlyph, KeltoColors::ink());
        x += kGlyph + kGlyphGap;
    }
    const double textW = std::min(textRoom(), wbpaint::textWidth(m_text, wbpaint::font(13)) + 2);
    // Keeps the text as cut, so shownText() reflects the last paint.
    m_shown = wbpaint::drawLine(p, QRectF(x, 0, textW, height()), m_text, wbpaint::font(13), KeltoColors::ink());
}

}  // namespace kelto
