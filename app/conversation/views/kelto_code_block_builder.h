#pragma once

// The code blocks of answers: an optional language caption above the code,
// highlighted when the fence names a known language, never wrapped (long
// lines scroll sideways) and selectable on their own.

#include <QScrollBar>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/conversation/markdown_document.h"
#include "app/ui/views/kelto_theme.h"

namespace kelto {

class KeltoCodeBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaddingX = 12;
    static constexpr int kPaddingY = 10;
    static constexpr int kCaptionGap = 6;

    // `language` is a fence name of the highlighter's table or none;
    // `highlight` off keeps the code plain (an unterminated fence).
    KeltoCodeBlockView(QString code, std::optional<QString> language, bool highlight, double codePixelSize,
                       double codeLineHeight, QWidget* parent = nullptr);

    const QString& code() const { return m_code; }
    const std::optional<QString>& language() const { return m_language; }
    bool isHighlighted() const { return m_highlighted; }
    int horizontalOffset() const { return m_scroll->value(); }
    void setHorizontalOffset(int x) { m_scroll->setValue(x); }
    int maximumHorizontalOffset() const { return m_scroll->maximum(); }
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOutCode(const QList<QTextLayout::FormatRange>& formats);
    void applyHighlight();
    void updateScrollRange();
    void styleScrollBar();
    double codeTop() const;
    double lineHeight() const { return m_pixelSize * m_lineHeight; }
    double contentWidth() const;
    int positionAt(const QPointF& point) const;

    QString m_code;
    std::optional<QString> m_language;
    bool m_highlight;
    bool m_highlighted = false;
    double m_pixelSize;
    double m_lineHeight;
    std::unique_ptr<QTextLayout> m_layout;
    QScrollBar* m_scroll;
    bool m_scrollStyled = false;
    int m_anchor = -1;
    int m_cursor = -1;
};

class KeltoCodeBlockBuilder {
public:
    // The widget for one code block, or none for an unlabelled block of one
    // line, which the Markdown display shows in its own way.
    static KeltoCodeBlockView* build(const MarkdownBlock& block, double codePixelSize, double codeLineHeight,
                                     QWidget* parent);
    // Whether `build` makes none for `block`.
    static bool drawsInline(const MarkdownBlock& block);
};

}  // namespace kelto
