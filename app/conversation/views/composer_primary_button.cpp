/*
 * Draws a round send button and routes mouse, Space, Return and Enter through the same clicked
 * signal to one replaceable callback.
 */
#include "app/conversation/views/composer_primary_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

ComposerPrimaryButton::ComposerPrimaryButton(std::function<void()> onPressed, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)) {
    // One label serves as both tooltip and accessible name, so the two can't differ.
    const QString label = tooltip.isEmpty() ? QStringLiteral("发送") : tooltip;
    setObjectName(QStringLiteral("composer-send-action"));
    setAccessibleName(label);
    KeltoTooltip::attach(this, label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSize, kSize);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Reads the member at click time, so a callback set later through setOnPressed() takes
        // effect without reconnecting.
        if (m_onPressed) m_onPressed();
    });
}

void ComposerPrimaryButton::keyPressEvent(QKeyEvent* event) {
    // QAbstractButton handles Space by itself; Return and the keypad's Enter are added here. Going
    // through click() keeps a disabled button silent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ComposerPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, {QRectF(rect()), kSize / 2.0, KeltoColors::skyDeep()});
    KeltoIcon::paintGlyph(p, QRectF(rect()), IconGlyph::lucide(0xE0A1), 16, KeltoColors::onAccent());
}

}  // namespace kelto
