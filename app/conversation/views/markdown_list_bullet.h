#pragma once

// The marker of a list item: in an ordered list its number and "." aligned
// to the end of the marker column, on one line; in an unordered list "•",
// centred.

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace kelto {

class MarkdownListBullet {
public:
    // `index` counts from 0; the number shown is start + index.
    static QString textFor(bool ordered, unsigned start, size_t index);
    static void paint(QPainter& painter, const QRectF& column, double lineHeight, const QFont& font, bool ordered,
                      unsigned start, size_t index);
};

}  // namespace kelto
