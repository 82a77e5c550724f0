#pragma once

// Slides the inspector column open and shut, and the scope that
// tells the column's content whether the column has finished opening.

#include "app/ui/views/kelto_animation_controller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kelto {

// Whether the inspector column has settled open. The side panel body asks
// `of` to defer heavy content and follows `settledChanged`.
class InspectorSettledScope : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSettledScope(QWidget* parent = nullptr);

    bool settled() const { return m_settled; }
    void setSettled(bool settled);

    // The flag of the nearest scope at or above `widget`; true when none.
    static bool of(const QWidget* widget);
    // That nearest scope, to follow its changes; null when none.
    static InspectorSettledScope* nearest(const QWidget* widget);

signals:
    void settledChanged(bool settled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_settled = true;
};

// A box of `width` × t that clips the child, which keeps exactly `width` and
// sits at the box's right edge, shifted by (1 − t) × 14 px; no pointer input
// while t < 0.98. Once open and completed, later width changes glide over
// 320 ms. With reduced motion the column jumps open or shut.
class KeltoInspectorReveal : public QWidget {
    Q_OBJECT
public:
    // The reveal owns `child`.
    KeltoInspectorReveal(bool open, double width, QWidget* child, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    double targetWidth() const { return m_width; }
    void setWidth(double width);
    QWidget* child() const { return m_child; }
    // Reads the desktop's animation setting again (the appearance scope's
    // change event does the same).
    void refreshReduceMotion();

    const KeltoAnimationController* controller() const { return m_controller; }
    // t: the curved controller value.
    double progress() const;
    // The box's width before rounding to whole pixels.
    double boxWidth() const { return m_boxWidth; }
    // The child's place within the box, paint offset included.
    QRectF childRect() const { return m_childRect; }
    bool takesPointerInput() const;
    InspectorSettledScope* settledScope() const { return m_scope; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onStatus(KeltoAnimationController::Status status);
    void startGlide(double to);
    void relayout();

    KeltoAnimationController* m_controller;
    InspectorSettledScope* m_scope;
    QPointer<QWidget> m_child;
    bool m_open;
    double m_width;
    bool m_reduceMotion = false;
    // The curve direction, kept from the start of a run to its end (a close
    // during an open keeps the forward curve).
    std::optional<KeltoAnimationController::Status> m_curveDirection;

    // The width glide of an open, completed column: present from the moment
    // the column completes opening until it starts closing.
    bool m_glidePresent = false;
    double m_glideValue = 0;
    double m_glideFrom = 0;
    double m_glideTo = 0;
    qint64 m_glideStart = 0;
    Timer m_glideTicks;

    double m_boxWidth = 0;
    QRectF m_childRect;
    bool m_inRelayout = false;
};

}  // namespace kelto
