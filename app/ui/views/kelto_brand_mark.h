#pragma once

// The product's mark, stroked at any size: in the navigation rail, the
// empty-conversation guide, the assistant pane, the office chrome and the
// launch page.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

namespace kelto {

class KeltoBrandMark : public QWidget {
    Q_OBJECT
public:
    // A `size` × `size` box; the colour defaults to the active palette's
    // skyDeep, read when painting. `tight` crops to the mark itself.
    explicit KeltoBrandMark(double size, std::optional<QColor> color = std::nullopt, bool tight = false,
                            QWidget* parent = nullptr);

    double markSize() const { return m_size; }
    bool isTight() const { return m_tight; }
    void setColor(std::optional<QColor> color);
    QColor color() const;

    // Draws the mark into `box` (its shorter side decides the scale).
    static void paint(QPainter& painter, const QRectF& box, const QColor& color, bool tight = false);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    std::optional<QColor> m_color;
    bool m_tight;
    // The mark as last stroked, and its ink.
    QImage m_stroked;
    QRgb m_strokedInk = 0;
};

}  // namespace kelto
