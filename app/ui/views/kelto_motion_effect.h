#pragma once

// The one graphics effect a widget carries for opacity, scale and offset
// animations (a widget holds a single effect, so these are combined here).

#include <QGraphicsEffect>

namespace kelto {

class KeltoMotionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit KeltoMotionEffect(QObject* parent = nullptr);

    // Installs a motion effect on `widget`, or returns the one it has.
    static KeltoMotionEffect* on(QWidget* widget);

    double opacity() const { return m_opacity; }
    double scale() const { return m_scale; }
    QPointF origin() const { return m_origin; }
    QPointF offset() const { return m_offset; }

    void setOpacity(double opacity);
    void setScale(double scale);
    // The scale's pivot, relative to the widget's top-left corner.
    void setOrigin(QPointF origin);
    void setOffset(QPointF offset);
    bool isIdentity() const;

    QRectF boundingRectFor(const QRectF& rect) const override;
    // Maps a point of the widget's own coordinates to where it is drawn.
    QTransform transform(const QSizeF& widgetSize) const { return transformFor(QRectF(QPointF(), widgetSize)); }

signals:
    // Any of the four values moved (shadows and the like follow it).
    void changed();

protected:
    void draw(QPainter* painter) override;

private:
    QTransform transformFor(const QRectF& source) const;

    double m_opacity = 1;
    double m_scale = 1;
    QPointF m_origin;
    QPointF m_offset;
};

}  // namespace kelto
