#pragma once

// One attachment as a sky-tinted chip: its glyph, its label (elided when
// squeezed) and, when removable, a close glyph. A design comment shows its
// instruction in a tooltip.

#include "app/ui/attachment_item.h"

#include <QWidget>

#include <functional>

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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int fixedWidth() const;

    AttachmentItem m_item;
    IconGlyph m_icon;
    QString m_label;
    std::function<void()> m_onRemove;
    bool m_closeHover = false;
    bool m_closePressed = false;
};

}  // namespace kelto
