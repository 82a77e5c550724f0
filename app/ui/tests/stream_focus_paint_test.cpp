#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/ui/stream_focus_piece_images.h"
#include "app/ui/stream_focus_tracker.h"
#include "app/ui/views/stream_focus_paint.h"

namespace kelto {
namespace {

constexpr qint64 kFrame = 16'667;

// `text` laid out in lines of `width`, in a font of one width, with a
// link-coloured "link" in it or without.
std::unique_ptr<QTextLayout> laidOut(const QString& text, double width, bool link = true) {
    QFont font(QStringLiteral("Monospace"), 11);
    font.setStyleHint(QFont::TypeWriter);
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextCharFormat coloured;
    coloured.setForeground(QColor(20, 110, 200));
    const qsizetype at = text.indexOf(QStringLiteral("link"));
    if (at >= 0 && link) layout->setFormats({{int(at), 4, coloured}});
    layout->beginLayout();
    for (double y = 0;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

struct Placed {
    const QTextLayout* layout;
    QPointF at;
};

QImage painted(const std::vector<Placed>& runs, const StreamFocusTracker& tracker, qint64 now,
               StreamFocusPieceImages& images) {
    QImage image(280, 380, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (const Placed& run : runs) streamfocus::paintLayout(painter, *run.layout, run.at, 0, tracker, now, images);
    return image;
}

// Kept images are only ever what a fresh paint would draw: a text growing
// a few characters a frame, wrapping anew, its lines moving by fractions of
// a pixel now and then, and beside it runs whose pieces lie just where its
// own do, one of other letters, one without its link, paint the same with
// the images of earlier frames as without.
TEST(StreamFocusPaint, KeptImagesPaintWhatAFreshPaintWould) {
    const QString whole = QStringLiteral(
        "Streaming words arrive a few at a time, a link among them, and wrap onto new lines as "
        "they grow; every piece comes into focus on its own clock.");
    QString other = whole;
    std::reverse(other.begin(), other.end());
    StreamFocusTracker tracker;
    StreamFocusPieceImages kept;
    qint64 now = 0;
    int reused = 0;
    for (qsizetype shown = 6; shown <= whole.size(); shown += 6) {
        const QString text = whole.left(shown);
        tracker.sync(text, true, now);
        const auto first = laidOut(text, 260), second = laidOut(other.left(shown), 260),
                   third = laidOut(text, 260, false);
        const double shift = 0.75 * double(shown / 30 % 2);
        const std::vector<Placed> runs{
            {first.get(), {4 + shift, 3 + shift}}, {second.get(), {4, 123}}, {third.get(), {4, 243}}};
        StreamFocusPieceImages fresh;
        const auto before = qsizetype(kept.entries.size());
        ASSERT_EQ(painted(runs, tracker, now, kept), painted(runs, tracker, now, fresh)) << shown;
        reused += int(before + qsizetype(fresh.entries.size()) - qsizetype(kept.entries.size()));
        now += kFrame;
        kept.nextFrame();
        tracker.advance(now);
    }
    EXPECT_GT(reused, 20);  // the kept images were drawn again, not made anew
}

}  // namespace
}  // namespace kelto
