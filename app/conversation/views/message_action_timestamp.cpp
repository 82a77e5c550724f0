/*
 * Paints one line of text in a widget sized to fit it. The same style constant feeds both the
 * measurement and the painting, so a change to it moves the two together.
 */
#include "app/conversation/views/message_action_timestamp.h"

#include <QPainter>

#include <cmath>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

const KeltoTextStyle kStyle{12, 400, 1.0};

}  // namespace

MessageActionTimestamp::MessageActionTimestamp(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("message-action-timestamp"));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MessageActionTimestamp::sizeHint() const {
    // Rounds up so a fractional width isn't cut off: 31.2 px asks for 32.
    return QSize(int(std::ceil(KeltoTextBlock::naturalWidth(m_text, kStyle))), int(std::ceil(kStyle.pixelSize)));
}

void MessageActionTimestamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KeltoTextBlock::paint(painter, rect(), m_text, kStyle, KeltoColors::inkDim());
}

}  // namespace kelto
