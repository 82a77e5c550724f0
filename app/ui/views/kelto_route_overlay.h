#pragma once

// The in-window overlay that carries menus, popovers, dialogs and tooltips as
// routes stacked above the content and the page layer (no top-level popups).

#include <QPointer>
#include "engine/clock.h"

#include <QWidget>

#include <functional>

namespace kelto {

class BrowserInputGateHold;
class KeltoMotionEffect;

class KeltoOverlayRoute : public QObject {
    Q_OBJECT
public:
    // (route widget, its effect, animation value 0..1, leaving)
    using Transition = std::function<void(QWidget*, KeltoMotionEffect*, double, bool)>;

    explicit KeltoOverlayRoute(QWidget* content, QObject* parent = nullptr);
    ~KeltoOverlayRoute() override;

    QWidget* widget() const { return m_content; }
    int forwardMs = 300;
    int reverseMs = 120;
    bool barrierDismissible = true;
    QColor barrierColor = Qt::transparent;
    QString barrierLabel;
    Transition transition;  // default: fade with the value
    // Takes neither pointer input nor focus and does not hold the browser
    // input gate (tooltips); the barrier and Escape pass it by.
    bool passThrough = false;

    double value() const { return m_value; }
    bool isLeaving() const { return m_leaving; }

signals:
    void finished();  // popped to the end or removed

private:
    friend class KeltoRouteOverlay;
    void apply();
    // Moves the value to `to` over `ms` on the injectable clock.
    void animateTo(double to, int ms, std::function<void()> done);

    QPointer<QWidget> m_content;
    Timer m_ticks;
    double m_value = 0;
    bool m_leaving = false;
    QPointer<QWidget> m_previousFocus;
};

class KeltoRouteOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and follows its size.
    explicit KeltoRouteOverlay(QWidget* host);

    // Takes the route; its widget becomes a child of the overlay and gets focus.
    void push(KeltoOverlayRoute* route);
    // The top route plays its reverse transition and is then removed.
    void pop();
    // Without transition.
    void remove(KeltoOverlayRoute* route);
    // `route` plays its reverse transition and is then removed, wherever it is.
    void dismiss(KeltoOverlayRoute* route);

    // The nearest overlay above `widget`: the one it is on, or the one
    // covering its closest ancestor; null when there is none.
    static KeltoRouteOverlay* of(const QWidget* widget);

    int routeCount() const { return int(m_routes.size()); }
    // The topmost route that is not leaving and takes input.
    KeltoOverlayRoute* top() const;
    void setInputGateHold(BrowserInputGateHold* hold);

signals:
    void routesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(KeltoOverlayRoute* route);
    void updateCovering();
    void focusRoute(KeltoOverlayRoute* route);

    QList<KeltoOverlayRoute*> m_routes;
    QPointer<BrowserInputGateHold> m_gate;
    bool m_holding = false;
};

// A route's page that covers the whole overlay and places its popup itself;
// a press on its empty part goes on to the overlay's barrier.
class KeltoOverlayPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Closes the popover route that holds `widget`: nothing when there is none
// or it is already leaving; pops it when it is on top, else removes it.
void closePopover(QWidget* widget);

}  // namespace kelto
