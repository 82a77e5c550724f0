#pragma once

// A draft's or a message's attachments in a horizontally scrolling row, 72
// high, 8 apart: images (and everything when all tiles are asked for) as
// preview tiles, other files as attachment chips.

#include <QList>
#include <QScrollArea>

#include <functional>

#include "app/ui/attachment_item.h"

namespace kelto {

class AttachmentPreviewStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    static constexpr int kSpacing = 8;
    using OnRemove = std::function<void(const AttachmentItem&)>;
    using TileFactory = std::function<QWidget*(const AttachmentItem&, std::function<void()> onRemove)>;

    // `onRemove` null: no remove actions.
    AttachmentPreviewStrip(QList<AttachmentItem> attachments, const OnRemove& onRemove, bool allTiles,
                           const TileFactory& tile, QWidget* parent = nullptr);

    const QList<AttachmentItem>& attachments() const { return m_attachments; }
    // One widget per attachment, in order.
    QList<QWidget*> items() const { return m_items; }
    static bool showsAsTile(const AttachmentItem& item, bool allTiles) { return allTiles || item.isImage(); }

    QSize sizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<AttachmentItem> m_attachments;
    QList<QWidget*> m_items;
};

}  // namespace kelto
