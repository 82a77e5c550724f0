#pragma once

// A square glyph button of the sidebars: hover and press fills, a tooltip
// that is also its accessible name, and a colour read when it paints.

#include <QAbstractButton>

#include <functional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class SidebarGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    using ColorFn = std::function<QColor()>;

    SidebarGlyphButton(const IconGlyph& glyph, const QString& tooltip, int side, double glyphSize,
                       QWidget* parent = nullptr);

    void setGlyph(const IconGlyph& glyph);
    void setColorSource(ColorFn color) { m_color = std::move(color); }
    void setTooltip(const QString& tooltip);
    // The whole button's opacity (the group header's fades).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Draws a dot of `color` at the top right (the bell's unread mark).
    void setDot(bool dot) {
        m_dot = dot;
        update();
    }
    bool hasDot() const { return m_dot; }
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    IconGlyph m_glyph;
    int m_side;
    double m_glyphSize;
    ColorFn m_color;
    double m_opacity = 1;
    bool m_hover = false;
    bool m_dot = false;
};

}  // namespace kelto
