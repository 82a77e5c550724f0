#pragma once

// The motion primitives as widgets and routes: the popover route and
// entrance, press scale and paint offset.

#include "app/ui/views/kelto_route_overlay.h"

#include "engine/clock.h"

#include <QWidget>

namespace kelto {

class KeltoMotion {
public:
    // A popover route: springs in over 300 ms, fades out over 120 ms; only
    // cross-fades under reduced motion. `origin` is the scale pivot within
    // the popover. With `popup`, a widget on a page that covers the overlay,
    // only the popup carries the look, so a frame repaints the popup's area
    // and not the whole window.
    static KeltoOverlayRoute* popoverRoute(QWidget* content, QPointF origin, const QString& barrierLabel,
                                           QWidget* popup = nullptr);
    // Applies the popover look at `value` to `widget`'s effect.
    static void applyPopoverLook(QWidget* widget, double value, bool reversing, QPointF origin);
    // The sidebar switcher's look of one child.
    static void applySidebarSwitch(QWidget* widget, double value, bool incoming);
};

// Plays the popover entrance once, when first shown.
class KeltoPopoverEntrance : public QWidget {
    Q_OBJECT
public:
    KeltoPopoverEntrance(QWidget* child, Qt::Alignment alignment, QWidget* parent = nullptr);
    double value() const { return m_value; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();
    QWidget* m_child;
    Qt::Alignment m_alignment;
    bool m_started = false;
    double m_value = 0;
    Timer m_ticks;
    qint64 m_startMicros = 0;
};

// A pressed control dips by about 3.4 px and springs back on release.
class KeltoPressScale : public QWidget {
    Q_OBJECT
public:
    explicit KeltoPressScale(QWidget* child, QWidget* parent = nullptr);
    double scale() const { return m_x; }
    bool pressPending() const { return m_pendingPress != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press();
    void letGo();
    void springBack();
    void onTick(qint64 micros);
    void setScaleValue(double x);

    QWidget* m_child;
    double m_x = 1;
    double m_v = 0;
    // The shrink in flight.
    quint64 m_pressSerial = 0;
    quint64 m_pendingPress = 0;
    quint64 m_releaseWaitsFor = 0;
    double m_shrinkFrom = 1, m_shrinkTo = 1;
    qint64 m_shrinkStart = 0;
    bool m_springing = false;
    double m_springX0 = 1, m_springV0 = 0;
    qint64 m_springStart = 0;
    Timer m_ticks;
};

// Draws and hit-tests its child away from its layout position; moving it
// never lays out the parent again.
class KeltoPaintOffset : public QWidget {
    Q_OBJECT
public:
    explicit KeltoPaintOffset(QWidget* child, QWidget* parent = nullptr);
    void setOffset(QPointF offset);
    QPointF offset() const { return m_offset; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    QPointF m_offset;
};

}  // namespace kelto
