#pragma once

// One attachment of the composer's strip as a 150 × 72 tile: an image file
// shows its picture (cover fit), anything else, or a picture that cannot be
// read, the icon of its kind; the name lies over the bottom edge. A tap on a
// picture tile opens the full-size preview.

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

#include <functional>

#include "app/ui/attachment_item.h"

namespace kelto {

class AttachmentRemoveButton;

class AttachmentPreviewTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 72;

    // `onRemove` null: no remove button.
    explicit AttachmentPreviewTile(AttachmentItem item, std::function<void()> onRemove = nullptr,
                                   QWidget* parent = nullptr);

    const AttachmentItem& item() const { return m_item; }
    // The picture is shown (decoded and current).
    bool showsPicture() const { return !m_picture.isNull(); }
    // Still waiting for the decode.
    bool isLoading() const { return m_loading; }
    AttachmentRemoveButton* removeButton() const { return m_remove; }
    // Where the name is drawn.
    QRectF labelRect() const;

signals:
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPicture();
    void paintLabel(QPainter& p, const QRectF& box);

    AttachmentItem m_item;
    QString m_label;
    IconGlyph m_icon;
    QImage m_picture;
    QPixmap m_cover;  // the picture cut to the tile, at the device's ratio
    QImage m_shadow;  // the name's shadow over a picture
    AttachmentRemoveButton* m_remove = nullptr;
    bool m_loading = false;
};

}  // namespace kelto
