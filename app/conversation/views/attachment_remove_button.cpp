/*
 * Draws a dark disc with a white cross and forwards each click to the callback given at
 * construction, which lives in the click handler instead of a member and so cannot be replaced
 * later.
 */
#include "app/conversation/views/attachment_remove_button.h"

#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"

namespace kelto {

namespace {
constexpr char32_t kCrossGlyph = 0xE1B2;  // Lucide x
}

AttachmentRemoveButton::AttachmentRemoveButton(const QString& label, std::function<void()> onRemove, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("attachment-remove-button"));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSize, kSize);
    connect(this, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] {
        // An empty function is accepted and makes the click do nothing.
        if (onRemove) onRemove();
    });
}

void AttachmentRemoveButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A corner radius of 10, half the side, turns the square into a disc.
    KeltoBoxPainter::paint(p, {QRectF(rect()), kSize / 2.0, colormath::withAlpha(Qt::black, 0.52)});
    KeltoIcon::paintGlyph(p, QRectF(rect()), IconGlyph::lucide(kCrossGlyph), 12, Qt::white);
}

}  // namespace kelto
