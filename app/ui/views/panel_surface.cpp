/*
 * Lays one child out inside a padded box and paints the box behind it, reading its colours afresh
 * at every paint.
 */
#include "app/ui/views/panel_surface.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"

#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kelto {

PanelSurface::PanelSurface(QWidget* child, QMargins padding, QWidget* parent)
    : QWidget(parent), m_child(child), m_padding(padding) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    // The border takes its pixel inside the box, as the padding does.
    layout->setContentsMargins(padding + QMargins(1, 1, 1, 1));
    layout->setSpacing(0);
    // Adding the child to the layout makes this panel its parent, so the panel deletes it and
    // m_child stays a plain, non-owning pointer.
    layout->addWidget(child);
}

void PanelSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = KeltoRadii::panelRadius;
    KeltoBoxPainter::paint(painter,
                           KeltoBoxPainter::inside(rect(), r, KeltoColors::paperSoft(), KeltoColors::hairline()));
}

}  // namespace kelto
