/*
 * Lays out one widget per attachment in a single row inside a scroll area with hidden bars. The
 * constructor builds the whole row once, choosing a tile or a chip for each item; wheelEvent then
 * moves the hidden horizontal bar.
 */
#include "app/conversation/views/attachment_preview_strip.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/ui/views/attachment_chip.h"

namespace kelto {

AttachmentPreviewStrip::AttachmentPreviewStrip(QList<AttachmentItem> attachments, const OnRemove& onRemove,
                                               bool allTiles, const TileFactory& tile, QWidget* parent)
    : QScrollArea(parent), m_attachments(std::move(attachments)) {
    setObjectName(QStringLiteral("attachment-preview-strip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setFixedHeight(kHeight);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));

    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    for (const AttachmentItem& item : m_attachments) {
        std::function<void()> remove;
        // The item is captured by value, so each action keeps its own copy. Without onRemove the
        // function stays empty.
        if (onRemove) remove = [onRemove, item] { onRemove(item); };
        // An item that qualifies as a tile still becomes a chip when no factory was given.
        QWidget* widget = showsAsTile(item, allTiles) && tile ? tile(item, remove) : new AttachmentChip(item, remove);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
        m_items << widget;
    }
    row->setFixedHeight(kHeight);
    // The scroll area does not resize its widget, so the row has to take its full width here.
    row->adjustSize();
    setWidget(row);
    row->setAutoFillBackground(false);  // setWidget turned it on
}

QSize AttachmentPreviewStrip::sizeHint() const { return {widget() ? widget()->sizeHint().width() : 0, kHeight}; }

// A vertical wheel scrolls the row sideways.
void AttachmentPreviewStrip::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    // One notch down, a delta of -120, moves the row 60 px further; setValue stops at the ends.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
    event->accept();
}

}  // namespace kelto
