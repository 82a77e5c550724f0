#pragma once

// One attachment as a sky-tinted chip: its glyph, its label (elided when
// squeezed) and, when removable, a close button (a tap, Space or Enter
// removes). A design comment shows its instruction in a tooltip.

#include "app/ui/attachment_item.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace kelto {

class AttachmentChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    explicit AttachmentChip(AttachmentItem item, std::function<void()> onRemove = nullptr, QWidget* parent = nullptr);

    const AttachmentItem& item() const { return m_item; }
    // The tooltip's message: empty without a design comment.
    static QString tooltipMessage(const AttachmentItem& item);
    // The close glyph's well, empty without onRemove.
    QRectF closeRect() const;
    // The close button, null without onRemove.
    QAbstractButton* closeButton() const { return m_close; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fixedWidth() const;

    AttachmentItem m_item;
    IconGlyph m_icon;
    QString m_label;
    std::function<void()> m_onRemove;
    QAbstractButton* m_close = nullptr;
};

}  // namespace kelto
