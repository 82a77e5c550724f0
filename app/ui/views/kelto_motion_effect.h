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

    // A whole look: opacity, a scale about `origin` (relative to the
    // widget's top-left corner) and an offset.
    struct Look {
        double opacity = 1;
        double scale = 1;
        QPointF origin;
        QPointF offset;
        bool operator==(const Look&) const = default;
    };

    double opacity() const { return m_look.opacity; }
    double scale() const { return m_look.scale; }
    QPointF origin() const { return m_look.origin; }
    QPointF offset() const { return m_look.offset; }
    Look look() const { return m_look; }

    // One repaint and one `changed` for the whole look.
    void setLook(Look look);
    void setOpacity(double opacity);
    void setScale(double scale);
    void setOrigin(QPointF origin);
    void setOffset(QPointF offset);
    bool isIdentity() const;

    QRectF boundingRectFor(const QRectF& rect) const override;
    // Maps a point of the widget's own coordinates to where it is drawn.
    QTransform transform(const QSizeF& widgetSize) const { return transformFor(QRectF(QPointF(), widgetSize)); }

signals:
    // The look moved (shadows and the like follow it).
    void changed();

protected:
    void draw(QPainter* painter) override;

private:
    QTransform transformFor(const QRectF& source) const;

    Look m_look;
};

}  // namespace kelto
