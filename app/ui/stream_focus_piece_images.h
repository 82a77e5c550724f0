#pragma once

// The blurred images of the pieces a focus effect paints, kept between
// frames. A piece's blur changes in a few steps over its 750 ms while its
// alpha moves every frame, so most frames draw a kept image again, fainter.
// An image is known by what it shows (its line's text and formats, where
// the piece lies on it, the blur, the ink), so a text laid out again finds
// the images of its unchanged lines.

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace kelto {

struct StreamFocusPieceImages {
    struct Key {
        QString line;                             // the text of the piece's line
        QList<QTextLayout::FormatRange> formats;  // over that line, from its start
        QFont font;
        qreal lineX = 0;
        qsizetype from = 0;  // in the line
        qsizetype to = 0;
        int radius = 0;    // of the box blur, in device pixels
        QRect rect;        // of the piece, from the line's origin rounded down
        QPointF fraction;  // of that origin
        qreal devicePixelRatio = 1;
        QRgb pen = 0;
        bool mark = false;  // a mark beside the text, `line` naming what it shows
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        QImage image;
        quint64 frame = 0;  // last painted in
    };

    // The owner's frame moved on: images not painted in the last frame go.
    void nextFrame() {
        ++frame;
        std::erase_if(entries, [this](const Entry& e) { return e.frame + 1 < frame; });
    }

    std::vector<Entry> entries;
    quint64 frame = 0;
};

}  // namespace kelto
