#pragma once

// A fixed square that draws one line-icon glyph in a colour read when it
// paints, so a palette switch needs only a repaint.

#include "app/ui/icon_glyph.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class KeltoGlyphBox : public QWidget {
    Q_OBJECT
public:
    using ColorFn = std::function<QColor()>;

    // `side` is the box, `glyphSize` the drawn size; no glyph leaves it empty.
    KeltoGlyphBox(std::optional<IconGlyph> glyph, double glyphSize, int side, ColorFn color, QWidget* parent = nullptr);

    std::optional<IconGlyph> glyph() const { return m_glyph; }
    void setGlyph(std::optional<IconGlyph> glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<IconGlyph> m_glyph;
    double m_glyphSize;
    ColorFn m_color;
};

}  // namespace kelto
