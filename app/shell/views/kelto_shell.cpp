#include "app/shell/views/kelto_shell.h"

#include <QPainter>

namespace kelto {

KeltoShell::KeltoShell(std::optional<AppPreferences> initialPreferences, QWidget* parent)
    : QWidget(parent), m_initialPreferences(std::move(initialPreferences)) {
    setObjectName(QStringLiteral("KeltoShell"));
}

void KeltoShell::paintEvent(QPaintEvent*) {
    // The window's launch colour shows through; the title bar area and the
    // product name stand in until the workbench lands.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(60, 60, 58));
    QFont font = painter.font();
    font.setPointSizeF(15);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Kelto"));
}

}  // namespace kelto
