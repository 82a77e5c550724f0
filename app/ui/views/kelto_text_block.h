#pragma once

// Text in one of the interface's text styles, wrapped to the width it is
// given, with the style's line height (each line is size × height tall, the
// extra leading shared between ascent and descent like the fonts' own
// proportions). Also used by controls that paint a label themselves.

#include "app/ui/views/kelto_theme.h"

#include <QWidget>

#include <functional>

namespace kelto {

class KeltoTextBlock : public QWidget {
    Q_OBJECT
public:
    // Without a colour the text takes the widget's WindowText, so a parent's
    // palette acts as the default text colour.
    KeltoTextBlock(const QString& text, KeltoTextStyle style, std::function<QColor()> color = nullptr,
                   QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    KeltoTextStyle style() const { return m_style; }
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static QFont fontOf(const KeltoTextStyle& style);
    static double lineHeight(const KeltoTextStyle& style) { return style.pixelSize * style.height; }
    // The width of the longest paragraph on one line.
    static double naturalWidth(const QString& text, const KeltoTextStyle& style);
    // The height of `text` wrapped at `width` (at least one line).
    static double heightFor(const QString& text, const KeltoTextStyle& style, double width);
    // Draws `text` wrapped at box's width from its top; lines are placed
    // horizontally by `alignment`.
    static void paint(QPainter& painter, const QRectF& box, const QString& text, const KeltoTextStyle& style,
                      const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    KeltoTextStyle m_style;
    std::function<QColor()> m_color;
};

}  // namespace kelto
