/*
 * Stands in for the window, the frame timer and the pointer, so that widgets can be driven and
 * rendered without a user. A test puts its widget on a PaperGround, moves time forward with
 * advanceFrames and sends input with tap, enter and the like, which build Qt events and deliver
 * them at once through sendEvent. The animation switch is an override held outside the test, so a
 * test that sets it has to clear it again.
 */
#pragma once

// What the conversation frame's widget tests share: the two themes the
// pictures are taken in, a paper ground to render on, and synthetic input.

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/clock.h"
#include "engine/desktop_settings.h"

namespace kelto::test {

inline constexpr std::array<InterfaceTheme, 2> kPictureThemes = {InterfaceTheme::light, InterfaceTheme::dark};

inline QString themeWord(InterfaceTheme theme) {
    return theme == InterfaceTheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Paints the palette's paper behind what it holds, as the workspace does.
class PaperGround : public QWidget {
public:
    explicit PaperGround(int margin = 24) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(margin, margin, margin, margin);
        column->setSpacing(16);
    }
    void add(QWidget* widget, Qt::Alignment alignment = {}) {
        // The cast relies on the column that the constructor installs, so a ground must keep that
        // layout.
        static_cast<QVBoxLayout*>(layout())->addWidget(widget, 0, alignment);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

inline void setAnimations(bool on) {
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
}

inline void advanceFrames(ManualClock& clock, qint64 ms) {
    QCoreApplication::processEvents();
    // Steps of at most 16 ms let an animation see the frames in between: 50 ms becomes 16, 16, 16
    // and 2, and 0 ms moves nothing. Events run on both sides, so posted work is done before the
    // clock moves and after.
    for (qint64 t = 0; t < ms; t += 16) clock.advance(std::min<qint64>(16, ms - t));
    QCoreApplication::processEvents();
}

inline void tap(QWidget* widget) {
    const QPointF p(widget->width() / 2.0, widget->height() / 2.0);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The left button is among the held buttons in the press but no longer in the release, as
        // Qt reports a real click.
        QMouseEvent e(type, p, widget->mapToGlobal(p), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    }
}

inline void doubleClick(QWidget* widget) {
    const QPointF p(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonDblClick, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
}

inline void enter(QWidget* widget) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &e);
}

inline void leave(QWidget* widget) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(widget, &e);
}

}  // namespace kelto::test
