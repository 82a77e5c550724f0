#pragma once

// One line of text cut with an ellipsis to the width it is given; its size
// hint is the whole line, so a layout decides how much of it shows.

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class KeltoElidedText : public QWidget {
    Q_OBJECT
public:
    using ColorFn = std::function<QColor()>;

    KeltoElidedText(const QString& text, const QFont& font, double lineHeight, ColorFn color,
                    QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text as it is drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    mutable std::optional<double> m_natural;
    mutable int m_shownWidth = -1;
    mutable QStaticText m_shown;
    double m_lineHeight;
    ColorFn m_color;
};

}  // namespace kelto
