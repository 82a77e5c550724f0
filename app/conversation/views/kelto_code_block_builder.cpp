/*
 * Draws code blocks by hand from one QTextLayout and decides which blocks get such a widget at
 * all. The constructor lays out plain code first; applyHighlight lays it out again with token
 * formats, at once if the answer is already held, otherwise when it arrives. Painting, size hints
 * and hit tests all read that layout, shifted by the scroll bar's value. The selection is two
 * indexes that fit both the layout's text and m_code, because the two have the same length.
 */
#include "app/conversation/views/kelto_code_block_builder.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/conversation/kelto_code_highlighter.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"

namespace kelto {
namespace {

constexpr int kCaptionSize = 12;
constexpr double kCaptionLineHeight = 16;
constexpr int kScrollBarHeight = 8;

QFont captionFont() {
    QFont f = KeltoFonts::text(kCaptionSize, 600);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return f;
}

}  // namespace

KeltoCodeBlockView::KeltoCodeBlockView(QString code, std::optional<QString> language, bool highlight,
                                       double codePixelSize, double codeLineHeight, QWidget* parent)
    : QWidget(parent),
      m_code(std::move(code)),
      m_language(std::move(language)),
      m_highlight(highlight && m_language.has_value()),
      m_pixelSize(codePixelSize),
      m_lineHeight(codeLineHeight),
      m_scroll(new QScrollBar(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("markdown-code-block"));
    // Copy and select-all arrive through keyPressEvent, which needs the focus a click gives.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_scroll->setFixedHeight(kScrollBarHeight);
    m_scroll->hide();
    // The code is painted by this widget rather than being a child that moves, so a new scroll
    // value needs a repaint.
    connect(m_scroll, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // Must come before the highlight step: if no answer is held yet, this plain layout is what
    // gets measured and painted meanwhile.
    layOutCode({});
    if (m_highlight) {
        KeltoCodeHighlighter& h = KeltoCodeHighlighter::instance();
        if (h.answerFor(*m_language, m_code)) {
            applyHighlight();
        } else {
            h.request(*m_language, m_code, this, [this] {
                applyHighlight();
                update();
            });
        }
    }
}

void KeltoCodeBlockView::layOutCode(const QList<QTextLayout::FormatRange>& formats) {
    // Lines of the code are separated by U+2028 for QTextLayout; one for one,
    // so positions stay those of the code.
    QString text = m_code;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(text, KeltoFonts::monospace(m_pixelSize));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    // Formats are set before the lines: setting them drops the lines.
    m_layout->setFormats(formats);
    m_layout->beginLayout();
    double top = 0;
    // m_lineHeight is a factor, not pixels: 13 px at 1.5 gives rows of 19.5 px.
    const double h = lineHeight();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid()) break;
        // Far wider than ordinary code; contentWidth measures naturalTextWidth, so this figure
        // does not reach the size hint.
        line.setLineWidth(1e6);
        const double extent = line.ascent() + line.descent();
        // Shares the row height between ascent and descent in proportion. With ascent 12, descent
        // 4 and a 20 px row the baseline is at 12 * 20 / 16 = 15, so the line is placed 3 px below
        // the row's top. Rows thus stay exactly h apart whatever font a token uses, which
        // positionAt relies on.
        const double baseline = extent > 0 ? line.ascent() * h / extent : line.ascent();
        line.setPosition({0, top + baseline - line.ascent()});
        top += h;
    }
    m_layout->endLayout();
}

void KeltoCodeBlockView::styleScrollBar() {
    // Set here so that updateScrollRange styles the bar once, and so that event() knows to redo it
    // with the new palette's colour.
    m_scrollStyled = true;
    const QColor handle = KeltoColors::inkFaint();
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
                       "QScrollBar::handle:horizontal { background: rgba(%2, %3, %4, 0.45); border-radius: 3px;"
                       " min-width: 24px; margin: 1px 0; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(kScrollBarHeight)
            .arg(handle.red())
            .arg(handle.green())
            .arg(handle.blue()));
}

void KeltoCodeBlockView::applyHighlight() {
    const KeltoCodeHighlighter::Answer* answer = KeltoCodeHighlighter::instance().answerFor(*m_language, m_code);
    // Without usable highlighted code the present layout stays, and m_highlighted keeps its value.
    if (!answer || !answer->code) return;
    const KeltoPalette& palette = KeltoColors::active();
    QList<QTextLayout::FormatRange> formats;
    for (const HighlightRun& run : answer->code->runs) {
        // Runs without a class, or with one the palette has no look for, get no format and take
        // the pen colour set in paintEvent.
        if (run.tokenClass.isEmpty()) continue;
        const std::optional<CodeTokenLook> look = KeltoCodeHighlighter::lookOf(run.tokenClass, palette);
        if (!look) continue;
        QTextCharFormat f;
        if (look->color) f.setForeground(*look->color);
        if (look->italic) f.setFontItalic(true);
        if (look->weight) f.setFontWeight(*look->weight);
        formats.append({int(run.start), int(run.length), f});
    }
    layOutCode(formats);
    m_highlighted = true;
    updateScrollRange();  // bold tokens may widen the code
}

// 10 without a caption, 10 + 16 + 6 = 32 with one. Painting, height and hit tests share this
// offset.
double KeltoCodeBlockView::codeTop() const { return kPaddingY + (m_language ? kCaptionLineHeight + kCaptionGap : 0); }

double KeltoCodeBlockView::contentWidth() const {
    double w = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) w = std::max(w, m_layout->lineAt(i).naturalTextWidth());
    return std::ceil(w);
}

int KeltoCodeBlockView::heightForWidth(int width) const {
    const int lines = std::max(1, m_layout->lineCount());
    const bool scrolls = contentWidth() > width - 2 * kPaddingX;
    // Three rows of 19.5 px under a caption need 32 + 58.5 + 10 = 100.5, rounded up to 101, and
    // 109 when the longest line does not fit and the bar shows.
    return int(std::ceil(codeTop() + lines * lineHeight() + kPaddingY)) + (scrolls ? kScrollBarHeight : 0);
}

QSize KeltoCodeBlockView::sizeHint() const {
    // Exactly as wide as the longest line plus padding, so heightForWidth adds no room for a
    // scroll bar at this width.
    const int w = int(contentWidth()) + 2 * kPaddingX;
    return {w, heightForWidth(w)};
}

void KeltoCodeBlockView::resizeEvent(QResizeEvent*) { updateScrollRange(); }

void KeltoCodeBlockView::updateScrollRange() {
    const int viewport = width() - 2 * kPaddingX;
    // A 500 px line in a 400 px viewport can scroll by 0 to 100. When the code fits, the range
    // shrinks to 0, which also brings the offset back to 0.
    const int overflow = std::max(0, int(contentWidth()) - viewport);
    m_scroll->setRange(0, overflow);
    m_scroll->setPageStep(std::max(1, viewport));
    // A style sheet costs a parse: only blocks that scroll get one.
    if (overflow > 0 && !m_scrollStyled) styleScrollBar();
    m_scroll->setVisible(overflow > 0);
    m_scroll->setGeometry(kPaddingX, height() - kScrollBarHeight - 2, std::max(0, viewport), kScrollBarHeight);
}

void KeltoCodeBlockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const KeltoPalette& palette = KeltoColors::active();
    const double tint = palette.isDarkSurface() ? 0.09 : 0.06;
    QColor fill = palette.ink;
    fill.setAlphaF(float(tint * 0.7));
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(rect(), 8, fill, palette.hairline()));
    if (m_language) {
        p.setFont(captionFont());
        p.setPen(palette.inkDim);
        p.drawText(QRectF(kPaddingX, kPaddingY, width() - 2 * kPaddingX, kCaptionLineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, *m_language);
    }
    const QRectF clip(kPaddingX, codeTop(), width() - 2 * kPaddingX, height() - codeTop());
    // Scrolled code would otherwise run through the side padding and over the border.
    p.setClipRect(clip);
    p.setPen(palette.ink);
    QVector<QTextLayout::FormatRange> selections;
    if (m_anchor >= 0 && m_cursor >= 0 && m_anchor != m_cursor) {
        QTextCharFormat f;
        f.setBackground(palette.accentSoft());
        const int from = std::min(m_anchor, m_cursor);
        // The lower index starts the range, so dragging backwards works too: anchor 9 and cursor 4
        // give start 4, length 5.
        selections.append({from, std::abs(m_cursor - m_anchor), f});
    }
    m_layout->draw(&p, {double(kPaddingX) - m_scroll->value(), codeTop()}, selections);
}

void KeltoCodeBlockView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int dx = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
    // A plain vertical wheel, or a block with nothing to scroll, is ignored so that the event can
    // pass on to the parent and scroll the page.
    if (dx == 0 || m_scroll->maximum() == 0) return event->ignore();
    // A wheel step of 120 moves the code by 60 px.
    m_scroll->setValue(m_scroll->value() - dx / 2);
    event->accept();
}

int KeltoCodeBlockView::positionAt(const QPointF& point) const {
    const double y = point.y() - codeTop();
    const int lines = m_layout->lineCount();
    if (lines == 0) return 0;
    // Points above the first row or below the last snap to that row, so a drag may leave the
    // block. With 19.5 px rows, y = 50 falls in row 2, counted from 0.
    const int index = std::clamp(int(y / lineHeight()), 0, lines - 1);
    // Undoes the shift paintEvent applies when drawing; the two must stay in step.
    return m_layout->lineAt(index).xToCursor(point.x() - kPaddingX + m_scroll->value());
}

void KeltoCodeBlockView::mousePressEvent(QMouseEvent* event) {
    // Both ends meet at the press, which drops the old selection; a drag then moves only the
    // cursor.
    m_anchor = m_cursor = positionAt(event->position());
    update();
}

void KeltoCodeBlockView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    m_cursor = positionAt(event->position());
    update();
}

void KeltoCodeBlockView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (const QString s = selectedText(); !s.isEmpty()) QApplication::clipboard()->setText(s);
        // The copy key is consumed even with nothing selected, and the clipboard then keeps its
        // content.
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    QWidget::keyPressEvent(event);
}

QString KeltoCodeBlockView::selectedText() const {
    if (m_anchor < 0 || m_cursor < 0 || m_anchor == m_cursor) return {};
    // Taken from m_code and not from the layout's text, so copied lines are separated by ordinary
    // newlines instead of U+2028.
    return m_code.mid(std::min(m_anchor, m_cursor), std::abs(m_cursor - m_anchor));
}

void KeltoCodeBlockView::selectAll() {
    m_anchor = 0;
    m_cursor = int(m_code.size());
    update();
}

bool KeltoCodeBlockView::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) {
        // Token colours are fixed in the layout's formats and the handle colour in the style
        // sheet, so both are made again. The other colours are read on each paint.
        if (m_highlighted) applyHighlight();
        if (m_scrollStyled) styleScrollBar();
        update();
    }
    return QWidget::event(event);
}

namespace {

std::optional<QString> languageOfBlock(const MarkdownBlock& block) {
    return block.info.isEmpty() ? std::nullopt
                                : KeltoCodeHighlighter::languageOf(QStringLiteral("language-") + block.info);
}

}  // namespace

bool KeltoCodeBlockBuilder::drawsInline(const MarkdownBlock& block) {
    // A one-line block whose fence name gives no language is inline too, while one with a known
    // language gets the widget even for a single line.
    return !languageOfBlock(block) && !KeltoCodeHighlighter::codeTextOf(block.code).contains(QLatin1Char('\n'));
}

KeltoCodeBlockView* KeltoCodeBlockBuilder::build(const MarkdownBlock& block, double codePixelSize,
                                                 double codeLineHeight, QWidget* parent) {
    if (drawsInline(block)) return nullptr;
    // An unclosed block stays plain for as long as this widget lives, since the flag is read only
    // in the constructor; colouring it later takes a new widget.
    return new KeltoCodeBlockView(KeltoCodeHighlighter::codeTextOf(block.code), languageOfBlock(block), block.closed,
                                  codePixelSize, codeLineHeight, parent);
}

}  // namespace kelto
