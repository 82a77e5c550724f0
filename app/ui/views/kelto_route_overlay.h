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
    // Stays beside what opened it (the composer's picker): no barrier, never
    // takes focus, holds nothing else back and does not hold the browser
    // input gate. Its content is the popup itself, placed by its owner in
    // the overlay's coordinates and stacked directly beneath the overlay,
    // so pointer input reaches it only where it is, tooltips still show
    // above it, and a modal route above holds it back like everything else.
    bool nonModal = false;
    // A non-modal route's own: a press on anything but its content and
    // these widgets calls onOutsidePress, and still reaches what was pressed.
    QList<QPointer<QWidget>> tapGroup;
    std::function<void()> onOutsidePress;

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
    // Painted directly beneath the content; takes the presses outside it.
    QPointer<QWidget> m_barrier;
    Timer m_ticks;
    double m_value = 0;
    bool m_leaving = false;
    QPointer<QWidget> m_previousFocus;
};

// While a route that takes input is on top, its barrier is modal: Tab and
// Shift+Tab cycle through the route's own controls, and no key, shortcut or
// pointer press reaches what lies beneath it (the host's other widgets and
// the routes below).
class KeltoRouteOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and follows its size; pages (KeltoOverlayPage) follow
    // the overlay's.
    explicit KeltoRouteOverlay(QWidget* host);
    ~KeltoRouteOverlay() override;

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
    // Whether input to `widget` is held back by the top route's barrier.
    bool isBeneathBarrier(const QWidget* widget) const;
    // The route showing `content`, null when none does.
    KeltoOverlayRoute* routeOf(const QWidget* content) const;

signals:
    void routesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finish(KeltoOverlayRoute* route);
    // Gives focus back to where it was before `route` opened, when it is in
    // the leaving route and may go there.
    void handBackFocus(KeltoOverlayRoute* route);
    void updateCovering();
    void focusRoute(KeltoOverlayRoute* route);
    // Holds input back from what lies beneath the top route, by an
    // application event filter present only while such a route is open.
    void updateModality();
    bool holdsBack(QObject* watched, QEvent* event);
    // Tells the non-modal routes of a press outside them.
    void notePress(QObject* watched, QEvent* event);
    void updateFiltering();

    QList<KeltoOverlayRoute*> m_routes;
    QPointer<BrowserInputGateHold> m_gate;
    bool m_holding = false;
    bool m_modal = false;
    bool m_filtering = false;
};

// A route's page that covers the whole overlay and places its popup itself,
// again whenever the overlay's size changes; a press on its empty part goes
// on to the overlay's barrier.
class KeltoOverlayPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    using Placement = std::function<void(const QSize& page)>;

    // Places the popup now and on every later resize of the page.
    void setPlacement(Placement placement);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Placement m_placement;
};

// Closes the popover route that holds `widget`: nothing when there is none
// or it is already leaving; pops it when it is on top, else removes it.
void closePopover(QWidget* widget);

}  // namespace kelto
