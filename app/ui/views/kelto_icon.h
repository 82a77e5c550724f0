#pragma once

// The one widget that draws a line-icon glyph, with the glyph's optical
// correction (scale about the centre, then a shift in fractions of the size).

#include "app/ui/icon_glyph.h"
#include "app/ui/kelto_glyph.h"

#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class KeltoIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultSize = 24.0;

    explicit KeltoIcon(std::optional<IconGlyph> icon = std::nullopt, std::optional<double> size = std::nullopt,
                       std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    void setIcon(std::optional<IconGlyph> icon);
    void setIconSize(std::optional<double> size);
    void setColor(std::optional<QColor> color);
    // A colour read when painting (a palette token), before `setColor`'s.
    void setColorSource(std::function<QColor()> source);
    std::optional<IconGlyph> icon() const { return m_icon; }
    QColor paintedColor() const;

    // The correction about `centre`; identity for no glyph and for neutral optics.
    static QTransform opticTransform(const std::optional<IconGlyph>& icon, std::optional<double> size, QPointF centre);
    // Draws `icon` centred in `box` at `size` px with its correction.
    static void paintGlyph(QPainter& painter, const QRectF& box, const IconGlyph& icon, double size,
                           const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<IconGlyph> m_icon;
    std::optional<double> m_size;
    std::optional<QColor> m_color;
    std::function<QColor()> m_colorSource;
};

class KeltoGlyphIcon : public KeltoIcon {
    Q_OBJECT
public:
    KeltoGlyphIcon(KeltoGlyph glyph, double size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr)
        : KeltoIcon(iconOf(glyph), size, color, parent), m_glyph(glyph) {}
    KeltoGlyph glyph() const { return m_glyph; }

private:
    KeltoGlyph m_glyph;
};

}  // namespace kelto
