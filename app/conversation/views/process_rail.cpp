/*
 * Wraps one child in a layout whose margins leave room for a line the widget paints itself.
 */
#include "app/conversation/views/process_rail.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"

namespace kelto {

ProcessRail::ProcessRail(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    // The left margin is 6 + 1 + 11 = 18; the 1 is the width of the line, which paintEvent fills
    // from x = 6.
    layout->setContentsMargins(kMarginStart + 1 + kPaddingStart, kMarginTop, 0, kMarginBottom);
    layout->setSpacing(0);
    layout->addWidget(child);
}

void ProcessRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(kMarginStart, kMarginTop, 1, height() - kMarginTop - kMarginBottom),
               colormath::withAlpha(KeltoColors::ink(), 0.10));
}

}  // namespace kelto
