#pragma once

// The motion effect of a page and of its content, present only while the
// look is not the identity.
//
// Two Qt behaviours shape it. Qt leaves the area under an effect widget's
// opaque descendants unpainted by the ancestors (it does not know the effect
// will fade or move them), so a faded or shifted page would be drawn over
// stale pixels: this effect first fills that area with the backdrop: the
// parent's ground when the parent fills its background itself (a page
// behind its content), else the theme's page ground, which is what lies
// behind a page in the shell. And an effect that passes its widget through
// unchanged (QGraphicsEffect::drawSource) makes an effect nested inside it
// draw nothing: so the effect is removed whenever the look is the identity.

#include "app/ui/views/kelto_motion_effect.h"

#include <QPointer>
#include <QRegion>

class QWidget;

namespace kelto {

class KeltoPageMotionEffect : public KeltoMotionEffect {
    Q_OBJECT
public:
    explicit KeltoPageMotionEffect(QWidget* widget);

    // Gives `widget` this look: installs an effect when the look is not the
    // identity (reusing a motion effect it has) and removes it when it is.
    static void applyLook(QWidget* widget, double opacity, QPointF offset, double scale = 1,
                          QPointF origin = QPointF());

    // The part of `widget` that Qt counts as covered by opaque descendants,
    // in `widget`'s coordinates.
    static QRegion opaqueDescendants(const QWidget* widget);

protected:
    void draw(QPainter* painter) override;

private:
    QPointer<QWidget> m_widget;
};

}  // namespace kelto
