#pragma once

// Small helpers of the interface's widget tests: animations on or off,
// synthetic taps, hovers and keys, and stepping the manual clock by frames.

#include "engine/clock.h"
#include "engine/desktop_settings.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace kelto::test {

// Turns the desktop's animation setting on or off (reduced motion when off).
inline void setAnimations(bool on) {
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
}

// Steps `clock` by `ms` in frames of 16 ms, handling posted events around it.
inline void advanceFrames(ManualClock& clock, qint64 ms) {
    QCoreApplication::processEvents();
    for (qint64 t = 0; t < ms; t += 16) clock.advance(std::min<qint64>(16, ms - t));
    QCoreApplication::processEvents();
}

// A left press and release at `at` (default: the centre) of `widget`.
inline void tap(QWidget* widget, std::optional<QPointF> at = std::nullopt) {
    const QPointF p = at.value_or(QPointF(widget->width() / 2.0, widget->height() / 2.0));
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, p, widget->mapToGlobal(p), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    }
}

// A press at `at` in `root`'s coordinates, sent to the widget under it; Qt
// hands an ignored press on to the ancestors.
inline void pressAt(QWidget* root, QPoint at) {
    QWidget* target = root->childAt(at);
    if (!target) target = root;
    const QPointF local = target->mapFrom(root, QPointF(at));
    QMouseEvent e(QEvent::MouseButtonPress, local, root->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

inline void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &enter);
}

// A key press to `widget`; Qt hands an ignored key on to the ancestors.
inline void key(QWidget* widget, int code, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, code, mods, text);
    QApplication::sendEvent(widget, &e);
}

}  // namespace kelto::test
