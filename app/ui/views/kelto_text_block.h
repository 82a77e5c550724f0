#pragma once

// Text in one of the interface's text styles, wrapped to the width it is
// given, with the style's line height (each line is size × height tall, the
// extra leading shared between ascent and descent like the fonts' own
// proportions). Also used by controls that paint a label themselves.

#include "app/ui/views/kelto_theme.h"

#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelto {

// One text laid out in one style. Shaping is the costly part, so the owner
// keeps one of these: it is laid out again only when the text, the style or
// the width asked for change, and its unwrapped width is kept as well.
class KeltoTextLayout {
public:
    KeltoTextLayout() = default;
    KeltoTextLayout(QString text, KeltoTextStyle style);

    void setText(const QString& text);
    void setStyle(const KeltoTextStyle& style);
    const QString& text() const { return m_text; }
    const KeltoTextStyle& style() const { return m_style; }

    // The width of the longest paragraph on one line.
    double naturalWidth() const;
    // The height wrapped at `width` (at least one line).
    double heightFor(double width) const;
    // Draws the text wrapped at box's width from its top; lines are placed
    // horizontally by `alignment`.
    void paint(QPainter& painter, const QRectF& box, const QColor& color,
               Qt::Alignment alignment = Qt::AlignLeft) const;
    // How many times the text was laid out at a width (for tests).
    int layouts() const { return m_layouts; }

private:
    using Paragraphs = std::vector<std::unique_ptr<QTextLayout>>;
    Paragraphs layOut(double width) const;
    const Paragraphs& wrappedAt(double width) const;
    template <typename Visit>
    void forEachLine(const Paragraphs& paragraphs, Visit visit) const;

    QString m_text;
    KeltoTextStyle m_style;
    mutable Paragraphs m_wrapped;
    mutable std::optional<double> m_wrappedWidth;
    mutable std::optional<double> m_naturalWidth;
    mutable std::vector<std::pair<double, int>> m_lineCounts;  // width → lines
    mutable int m_layouts = 0;
};

class KeltoTextBlock : public QWidget {
    Q_OBJECT
public:
    // Without a colour the text takes the widget's WindowText, so a parent's
    // palette acts as the default text colour.
    KeltoTextBlock(const QString& text, KeltoTextStyle style, std::function<QColor()> color = nullptr,
                   QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_layout.text(); }
    void setTextStyle(const KeltoTextStyle& style);
    KeltoTextStyle style() const { return m_layout.style(); }
    QColor textColor() const;
    // The widget's own layout.
    const KeltoTextLayout& textLayout() const { return m_layout; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static QFont fontOf(const KeltoTextStyle& style);
    static double lineHeight(const KeltoTextStyle& style) { return style.pixelSize * style.height; }
    // One-off measures and paints that keep nothing; owners that paint a
    // text again and again keep a KeltoTextLayout instead.
    static double naturalWidth(const QString& text, const KeltoTextStyle& style);
    static double heightFor(const QString& text, const KeltoTextStyle& style, double width);
    static void paint(QPainter& painter, const QRectF& box, const QString& text, const KeltoTextStyle& style,
                      const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeltoTextLayout m_layout;
    std::function<QColor()> m_color;
};

}  // namespace kelto
