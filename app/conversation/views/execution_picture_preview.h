#pragma once

// The preview of an action's picture: a dialog holding the picture in a
// zoom-and-pan viewer (the wheel zooms from 0.8 to 2.5 times around the
// pointer, a drag pans) and a "Close" / "关闭" button under it. A picture
// that could not be read shows "Screenshot unavailable" / "截图已不可用".

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace kelto {

class PictureZoomView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 2.5;

    struct ZoomRange {
        double min = kMinScale;
        double max = kMaxScale;
    };

    explicit PictureZoomView(QImage image, QWidget* parent = nullptr);
    PictureZoomView(QImage image, ZoomRange range, QWidget* parent = nullptr);

    // A picture that arrives later (decoded off the interface thread).
    void setImage(QImage image);
    // What shows without a picture; "截图已不可用" unless set.
    void setUnavailableText(const QString& text);
    ZoomRange range() const { return m_range; }
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    bool hasPicture() const { return !m_image.isNull(); }
    // Zooms by `factor` keeping the picture's point under `anchor` in place.
    void zoomAt(double factor, QPointF anchor);
    static QString unavailableText();

    QSize sizeHint() const override;
    // Unless a host gives the view a policy without it.
    bool hasHeightForWidth() const override { return sizePolicy().hasHeightForWidth(); }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF fittedRect() const;

    QImage m_image;
    ZoomRange m_range;
    QString m_unavailable;
    double m_scale = 1.0;
    QPointF m_offset;
    QPointF m_dragFrom;
};

// Opens the preview over `context`'s window; `path` names it.
void showExecutionPicturePreview(QWidget* context, const QString& path, const QImage& image);

}  // namespace kelto
