/*
 * Lays out, paints and selects plain text. setText() cuts overlong text, resets the selection and
 * clears the caches; piecesAt() then lays the shown text out for one width as a stack of pieces
 * whose lines are m_lineHeight apart. Measuring, painting and hit testing go through piecesAt(),
 * so they share one geometry. Selection ends are offsets into the shown text, and -1 means no
 * selection.
 */
#include "app/conversation/views/selectable_process_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The first `units` of `text`, never ending inside a surrogate pair.
qsizetype safeCut(const QString& text, qsizetype units) { return text::cutUtf16(text, units).size(); }

}  // namespace

SelectableProcessText::SelectableProcessText(const QString& text, const QFont& font, double lineHeight,
                                             std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_font(font), m_lineHeight(lineHeight), m_color(std::move(color)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Focus on click lets the copy and select-all keys reach keyPressEvent(); losing it clears the
    // selection.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setText(text);
}

void SelectableProcessText::setText(const QString& text) {
    // The null test lets the constructor's first call through even for empty text, which equals
    // the still empty m_text.
    if (text == m_text && !m_shown.isNull()) return;
    m_text = text;
    m_shown = text;
    if (text.size() > kMaxShownUnits) {
        m_shown = text::cutUtf16(text, kMaxShownUnits);
        const qsizetype rest = text.size() - m_shown.size();
        m_shown += S::isEn() ? QStringLiteral("\n… %1 more characters not shown").arg(rest)
                             : QString::fromUtf8("\n… 另有 %1 个字符未显示").arg(rest);
    }
    // Kept non-null so that a repeated empty text takes the early return above.
    if (m_shown.isNull()) m_shown = QLatin1String("");
    // Old offsets could point past the end of the new text.
    m_anchor = m_cursor = -1;
    // These caches depend on the text; a stale m_width would make piecesAt() return the old
    // pieces.
    m_width.reset();
    m_natural.reset();
    m_lineCounts.clear();
    setAccessibleName(text::cutUtf16(m_shown, 2000));
    updateGeometry();
    update();
}

const std::vector<SelectableProcessText::Piece>& SelectableProcessText::piecesAt(double width) const {
    // The cache holds the pieces of one width; asking at another replaces them, and a reference
    // returned earlier then refers to the new ones.
    if (m_width == width) return m_pieces;
    ++m_layouts;
    m_pieces.clear();
    m_lines = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    qsizetype start = 0;
    const qsizetype size = m_shown.size();
    // The <= gives text ending in a newline its empty last line: "a" plus a newline has size 2 and
    // yields pieces at 0 and 2. Empty text yields one piece, so the result is never empty.
    while (start <= size) {
        qsizetype end = m_shown.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = size;
        // One paragraph, in pieces of at most kPieceUnits.
        qsizetype at = start;
        // Runs at least once, so an empty paragraph still gets a piece and counts as a line.
        do {
            // A cut that would split a surrogate pair falls before it. Each piece starts on a line
            // of its own.
            const qsizetype length =
                end - at > kPieceUnits ? safeCut(m_shown.mid(at, kPieceUnits), kPieceUnits) : end - at;
            Piece piece;
            piece.start = at;
            piece.layout = std::make_unique<QTextLayout>(m_shown.mid(at, length), m_font);
            piece.layout->setTextOption(option);
            piece.layout->setCacheEnabled(true);
            piece.layout->beginLayout();
            double y = 0;
            for (;;) {
                QTextLine line = piece.layout->createLine();
                if (!line.isValid()) break;
                line.setLineWidth(std::max(1.0, width));
                line.setPosition({0, y});
                y += m_lineHeight;
            }
            piece.layout->endLayout();
            m_lines += std::max(1, piece.layout->lineCount());
            m_pieces.push_back(std::move(piece));
            at += std::max<qsizetype>(length, 1);
        } while (at < end);
        start = end + 1;
    }
    m_width = width;
    return m_pieces;
}

QSize SelectableProcessText::sizeHint() const {
    // Measured from the first 20,000 units, so a wider line further down does not widen the hint.
    if (!m_natural) {
        double widest = 0;
        const QFontMetricsF fm(m_font);
        for (const QString& line : QStringView(m_shown).left(20'000).toString().split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        m_natural = std::ceil(widest) + 1;
    }
    // A widest line of 312.4 asks for 314; one of 2,000 is held to 760 and wraps.
    const int w = int(std::min(*m_natural, 760.0));
    return {w, heightForWidth(w)};
}

QSize SelectableProcessText::minimumSizeHint() const { return {0, int(std::ceil(m_lineHeight))}; }

int SelectableProcessText::heightForWidth(int width) const {
    // Layouts ask at several widths (hints, minimums, the real one): keep
    // the line counts of the last few, the pieces only for the one drawn.
    for (const auto& [w, lines] : m_lineCounts)
        if (w == width) return int(std::ceil(lines * m_lineHeight));
    piecesAt(width);
    // The oldest entry is at the front, so a fifth width pushes out the earliest one kept.
    if (m_lineCounts.size() >= 4) m_lineCounts.erase(m_lineCounts.begin());
    m_lineCounts.emplace_back(width, m_lines);
    return int(std::ceil(m_lines * m_lineHeight));
}

double SelectableProcessText::baselineShift(const QTextLine& line) const {
    // The line box is m_lineHeight tall; ascent and descent keep their share.
    const double extent = line.ascent() + line.descent();
    // With ascent 12, descent 4 and a line height of 20, the shift is 12 * 20 / 16 - 12 = 3.
    return extent > 0 ? line.ascent() * m_lineHeight / extent - line.ascent() : 0;
}

void SelectableProcessText::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color ? m_color() : palette().color(QPalette::WindowText));
    const qsizetype from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    const QRect exposed = event->rect();
    double top = 0;
    for (const Piece& piece : piecesAt(width())) {
        const int lines = std::max(1, piece.layout->lineCount());
        const double height = lines * m_lineHeight;
        // Pieces outside the exposed rectangle are not drawn, yet still add their height to top.
        if (top + height >= exposed.top() && top <= exposed.bottom() && piece.layout->lineCount() > 0) {
            QVector<QTextLayout::FormatRange> selection;
            const qsizetype pieceEnd = piece.start + piece.layout->text().size();
            // The selection is clipped to the piece and made relative to it: 90 to 120 on a piece
            // from 100 to 150 becomes start 0, length 20.
            if (from >= 0 && from < to && from < pieceEnd && to > piece.start) {
                QTextCharFormat format;
                format.setBackground(KeltoColors::accentSoft());
                const qsizetype s = std::max(from, piece.start) - piece.start;
                const qsizetype e = std::min(to, pieceEnd) - piece.start;
                selection.append({int(s), int(e - s), format});
            }
            const QTextLine first = piece.layout->lineAt(0);
            // Lines sit at multiples of m_lineHeight inside the piece, so the first line's shift
            // is applied to the whole piece.
            piece.layout->draw(&p, {0, top + baselineShift(first)}, selection);
        }
        top += height;
    }
}

qsizetype SelectableProcessText::positionAt(const QPointF& point) const {
    double top = 0;
    const auto& pieces = piecesAt(width());
    for (const Piece& piece : pieces) {
        const int lines = std::max(1, piece.layout->lineCount());
        const double height = lines * m_lineHeight;
        // A point below the text falls to the last piece, where the clamp picks the last line;
        // above the text, a negative index becomes 0.
        if (point.y() < top + height || &piece == &pieces.back()) {
            if (piece.layout->lineCount() == 0) return piece.start;
            const int index = std::clamp(int((point.y() - top) / m_lineHeight), 0, piece.layout->lineCount() - 1);
            return piece.start + piece.layout->lineAt(index).xToCursor(point.x());
        }
        top += height;
    }
    return 0;
}

void SelectableProcessText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_anchor = m_cursor = positionAt(event->position());
    update();
}

void SelectableProcessText::mouseMoveEvent(QMouseEvent* event) {
    // Without an earlier press or selection there is no anchor to extend from.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) return QWidget::mouseMoveEvent(event);
    m_cursor = positionAt(event->position());
    update();
}

void SelectableProcessText::mouseDoubleClickEvent(QMouseEvent*) { selectAll(); }

void SelectableProcessText::selectAll() {
    m_anchor = 0;
    m_cursor = m_shown.size();
    update();
}

QString SelectableProcessText::selectedText() const {
    // Taken from the shown text, so when the text was cut it can include the note on the
    // characters left out.
    if (m_anchor < 0 || m_anchor == m_cursor) return QString();
    const qsizetype from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    return m_shown.mid(from, to - from);
}

void SelectableProcessText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // An empty selection leaves the clipboard as it was, but the key is still consumed.
        if (const QString s = selectedText(); !s.isEmpty()) QApplication::clipboard()->setText(s);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    QWidget::keyPressEvent(event);
}

void SelectableProcessText::focusOutEvent(QFocusEvent* event) {
    m_anchor = m_cursor = -1;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace kelto
