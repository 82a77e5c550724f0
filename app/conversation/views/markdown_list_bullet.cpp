/*
 * Writes a list item's marker text and draws it on the item's first line within the marker column.
 */
#include "app/conversation/views/markdown_list_bullet.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kelto {

QString MarkdownListBullet::textFor(bool ordered, unsigned start, size_t index) {
    if (!ordered) return QStringLiteral("•");
    // Widened before adding: start 3 and index 2 give "5.", and a start near the 32-bit limit does
    // not wrap.
    return QString::number(quint64(start) + index) + QLatin1Char('.');
}

void MarkdownListBullet::paint(QPainter& painter, const QRectF& column, double lineHeight, const QFont& font,
                               bool ordered, unsigned start, size_t index) {
    painter.setFont(font);
    // A number keeps 6 px free between itself and the text.
    const QRectF line(column.left(), column.top(), column.width() - (ordered ? 6 : 0), lineHeight);
    painter.drawText(line, int((ordered ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine),
                     textFor(ordered, start, index));
}

}  // namespace kelto
