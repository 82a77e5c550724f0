/*
 * Draws three round window buttons and makes them act as one group. Each button reports its own
 * hover through hoverChanged; the group combines the reports and hands the result back, which
 * decides the glyphs and, with the window's active state, the dimming. Clicks act directly on the
 * window, which also owns the buttons and the group as its children. update() is there for the
 * owner to call when the active state changes, and raise() when content was added later.
 */
#include "host/kelto_window_buttons.h"

#include <QPainter>

namespace kelto {

namespace {

struct Look {
    QColor fill;
    QColor edge;
    QColor glyph;
};

// Zoom leaves the switch and takes the return below it, so each role gets a look without a default
// case; namesFor() works the same way.
Look lookFor(KeltoWindowButton::Role role) {
    switch (role) {
        case KeltoWindowButton::Role::Close:
            return {QColor(0xFF, 0x5F, 0x57), QColor(0xE2, 0x46, 0x3F), QColor(0x4D, 0x00, 0x00)};
        case KeltoWindowButton::Role::Minimize:
            return {QColor(0xFE, 0xBC, 0x2E), QColor(0xE1, 0xA1, 0x16), QColor(0x99, 0x57, 0x00)};
        case KeltoWindowButton::Role::Zoom: break;
    }
    return {QColor(0x28, 0xC8, 0x40), QColor(0x14, 0xAE, 0x2E), QColor(0x00, 0x65, 0x00)};
}

struct Names {
    const char* object;
    QString accessible;
};

Names namesFor(KeltoWindowButton::Role role) {
    switch (role) {
        case KeltoWindowButton::Role::Close: return {"window-close", QStringLiteral("关闭")};
        case KeltoWindowButton::Role::Minimize: return {"window-minimize", QStringLiteral("最小化")};
        case KeltoWindowButton::Role::Zoom: break;
    }
    return {"window-zoom", QStringLiteral("缩放")};
}

}  // namespace

KeltoWindowButton::KeltoWindowButton(Role role, QWidget* parent) : QAbstractButton(parent), m_role(role) {
    const Names names = namesFor(role);
    setObjectName(QLatin1String(names.object));
    setAccessibleName(names.accessible);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kDiameter, kDiameter);
    setAttribute(Qt::WA_Hover);
}

bool KeltoWindowButton::isDimmed() const { return !m_groupHovered && !window()->isActiveWindow(); }

void KeltoWindowButton::setGroupHovered(bool hovered) {
    if (m_groupHovered == hovered) return;
    m_groupHovered = hovered;
    QWidget::update();
}

void KeltoWindowButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // Set before the signal, because groupHoverChanged() reads m_hovered of the whole group while
    // the emit runs.
    m_hovered = true;
    emit hoverChanged(true);
}

void KeltoWindowButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    emit hoverChanged(false);
}

void KeltoWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Look look = lookFor(m_role);
    if (isDimmed()) {
        // Neutral grey that reads on light and dark launch colours alike.
        look.fill = QColor(128, 128, 128, 110);
        look.edge = QColor(96, 96, 96, 90);
    } else if (isDown()) {
        look.fill = look.fill.darker(125);
    }
    painter.setPen(QPen(look.edge, 1));
    painter.setBrush(look.fill);
    // The 1-pixel outline is centred on the path. The inset puts the path from 0.5 to 11.5 and so
    // the stroke from 0 to 12, which keeps it from being cut off at the widget's edge.
    painter.drawEllipse(QRectF(0.5, 0.5, kDiameter - 1, kDiameter - 1));
    if (!m_groupHovered) return;

    painter.setPen(QPen(look.glyph, 1.2, Qt::SolidLine, Qt::RoundCap));
    // The glyphs mirror around 12 / 2 = 6: the ends at 3.25 and 8.75 both lie 2.75 from it.
    const qreal mid = kDiameter / 2.0;
    switch (m_role) {
        case Role::Close:
            painter.drawLine(QPointF(3.75, 3.75), QPointF(8.25, 8.25));
            painter.drawLine(QPointF(8.25, 3.75), QPointF(3.75, 8.25));
            break;
        case Role::Minimize: painter.drawLine(QPointF(3.25, mid), QPointF(8.75, mid)); break;
        case Role::Zoom:
            painter.drawLine(QPointF(3.25, mid), QPointF(8.75, mid));
            painter.drawLine(QPointF(mid, 3.25), QPointF(mid, 8.75));
            break;
    }
}

KeltoWindowButtons::KeltoWindowButtons(QWidget* window) : QObject(window), m_window(window) {
    using Role = KeltoWindowButton::Role;
    for (Role role : {Role::Close, Role::Minimize, Role::Zoom}) {
        auto* b = new KeltoWindowButton(role, window);
        // The role's value is the index and place() lays out by index, so the order of the enum is
        // the order on screen, with Close leftmost.
        m_buttons[int(role)] = b;
        connect(b, &KeltoWindowButton::hoverChanged, this, &KeltoWindowButtons::groupHoverChanged);
        b->show();
    }
    connect(button(Role::Close), &QAbstractButton::clicked, window, [window] { window->close(); });
    connect(button(Role::Minimize), &QAbstractButton::clicked, window, [window] { window->showMinimized(); });
    // The button always toggles maximise; only the title bar's double-click
    // follows the desktop's setting.
    connect(button(Role::Zoom), &QAbstractButton::clicked, window, [window] {
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
    });
    place(kWorkbenchBar, kWorkbenchLeading);
}

void KeltoWindowButtons::place(int bar, int leading) {
    // With the workbench values y is (44 - 12) / 2 = 16 and the buttons start at x 19, 39 and 59,
    // leaving 8 pixels between neighbours.
    const int y = (bar - KeltoWindowButton::kDiameter) / 2;
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const QPoint origin(leading + i * kSpacing, y);
        if (m_buttons[i]->pos() != origin) m_buttons[i]->move(origin);
    }
}

void KeltoWindowButtons::raise() {
    for (auto* button : m_buttons) button->raise();
}

void KeltoWindowButtons::update() {
    for (auto* button : m_buttons) button->QWidget::update();
}

void KeltoWindowButtons::groupHoverChanged() {
    // The flags are combined before a button is told. Moving from one button to the next can clear
    // the group state and set it again, but update() only schedules a paint, so the two changes
    // normally merge into one.
    bool hovered = false;
    for (auto* button : m_buttons) hovered = hovered || button->m_hovered;
    for (auto* button : m_buttons) button->setGroupHovered(hovered);
}

}  // namespace kelto
