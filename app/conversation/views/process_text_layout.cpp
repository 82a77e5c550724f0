/*
 * Wraps a text to a width, measures it and paints it with a fixed line height, all from one cached
 * result. Measuring and painting both go through linesAt(), which lays out again only if the width
 * differs from the last one or setText() has dropped it. The text is split at line feeds into one
 * QTextLayout each, and the line count runs across them. Painting at another width than the one
 * measured may therefore give a different number of lines.
 */
#include "app/conversation/views/process_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include <algorithm>

namespace kelto {

ProcessTextLayout::ProcessTextLayout(QString text, const QFont& font, double lineHeight, int maxLines)
    : m_text(std::move(text)), m_font(font), m_lineHeight(lineHeight), m_maxLines(maxLines) {}

void ProcessTextLayout::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // Dropping the width is what marks the cached lines as stale; without it linesAt() would
    // return the old text's lines.
    m_width.reset();
}

double ProcessTextLayout::naturalWidth() const {
    QFontMetricsF metrics(m_font);
    double widest = 0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    }
    return widest;
}

const ProcessTextLayout::Lines& ProcessTextLayout::linesAt(double width) const {
    // Only one width is kept and it is compared exactly, so asking for two widths in turn lays out
    // each time and overwrites what an earlier returned reference shows.
    if (m_width == width) return m_lines;
    m_width = width;
    m_lines = Lines();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        auto layout = std::make_unique<QTextLayout>(paragraphs[p], m_font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        int made = 0;
        for (;;) {
            if (m_maxLines > 0 && m_lines.count + made == m_maxLines) {
                // No room for the rest: the last line shown takes an ellipsis.
                QTextLine probe = layout->createLine();
                // The probe line is made only to learn whether text is left. It stays in the
                // layout, but paint() stops at the line count before reaching it.
                const bool more = probe.isValid() || p + 1 < paragraphs.size();
                if (probe.isValid()) probe.setLineWidth(std::max(1.0, width));
                if (more && made > 0) {
                    const QTextLine last = layout->lineAt(made - 1);
                    // The rest runs from the start of the last line to the paragraph's end. The
                    // ellipsis is appended so the cut shows even when that rest would fit: with
                    // two lines allowed, "a", "b" and "c" as paragraphs give "a" and "b…".
                    const QString rest = paragraphs[p].mid(last.textStart());
                    m_lines.cut = true;
                    m_lines.lastLine =
                        QFontMetricsF(m_font).elidedText(rest + QString(QChar(0x2026)), Qt::ElideRight, width);
                }
                break;
            }
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1.0, width));
            // Lines stay at the origin because paint() works out each line's place; an offset here
            // would be added on top.
            line.setPosition({0, 0});
            ++made;
        }
        layout->endLayout();
        // A paragraph counts as at least one line, so an empty text is still one line high.
        m_lines.count += std::max(1, made);
        m_lines.paragraphs.push_back(std::move(layout));
        if (m_maxLines > 0 && m_lines.count >= m_maxLines) {
            m_lines.cut = m_lines.cut || p + 1 < paragraphs.size();
            if (m_lines.cut && m_lines.lastLine.isEmpty()) {
                const auto& layoutRef = *m_lines.paragraphs.back();
                const QString rest = layoutRef.lineCount() > 0
                                         ? paragraphs[p].mid(layoutRef.lineAt(layoutRef.lineCount() - 1).textStart())
                                         : QString();
                m_lines.lastLine =
                    QFontMetricsF(m_font).elidedText(rest + QString(QChar(0x2026)), Qt::ElideRight, width);
            }
            break;
        }
    }
    m_lines.count = std::max(1, m_lines.count);
    return m_lines;
}

int ProcessTextLayout::lineCountFor(double width) const { return linesAt(width).count; }

bool ProcessTextLayout::isCutAt(double width) const { return linesAt(width).cut; }

double ProcessTextLayout::heightFor(double width) const { return lineCountFor(width) * m_lineHeight; }

void ProcessTextLayout::paint(QPainter& painter, const QRectF& box, const QColor& color) const {
    const Lines& lines = linesAt(box.width());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(m_font);
    double top = box.top();
    int drawn = 0;
    for (const auto& layout : lines.paragraphs) {
        const int count = std::max(1, layout->lineCount());
        for (int i = 0; i < count; ++i) {
            ++drawn;
            if (i < layout->lineCount()) {
                const QTextLine line = layout->lineAt(i);
                // The line box is lineHeight tall; ascent and descent keep their proportion.
                const double extent = line.ascent() + line.descent();
                // With ascent 12, descent 4 and a line height of 20 the baseline lies at 12 × 20 /
                // 16 = 15 below the top.
                const double baseline = extent > 0 ? line.ascent() * m_lineHeight / extent : line.ascent();
                if (lines.cut && drawn == lines.count) {
                    painter.drawText(QPointF(box.left(), top + baseline), lines.lastLine);
                } else {
                    line.draw(&painter, {box.left(), top + baseline - line.ascent()});
                }
            }
            top += m_lineHeight;
            if (drawn == lines.count) break;
        }
        if (drawn == lines.count) break;
    }
    painter.restore();
}

}  // namespace kelto
