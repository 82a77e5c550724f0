#pragma once

// A text of the process lines in a given font and line height, wrapped to a
// width, optionally cut to a number of lines with an ellipsis. Kept by its
// owner and laid out again only when text, font or width change.

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kelto {

class ProcessTextLayout {
public:
    ProcessTextLayout() = default;
    ProcessTextLayout(QString text, const QFont& font, double lineHeight, int maxLines = 0);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    const QFont& font() const { return m_font; }
    double lineHeight() const { return m_lineHeight; }

    double naturalWidth() const;
    // At least one line; at most maxLines when set.
    double heightFor(double width) const;
    int lineCountFor(double width) const;
    // Whether the text had to be cut at `width`.
    bool isCutAt(double width) const;
    void paint(QPainter& painter, const QRectF& box, const QColor& color) const;

private:
    struct Lines {
        std::vector<std::unique_ptr<QTextLayout>> paragraphs;
        int count = 0;
        bool cut = false;
        QString lastLine;  // the elided last line when cut
    };
    const Lines& linesAt(double width) const;

    QString m_text;
    QFont m_font;
    double m_lineHeight = 0;
    int m_maxLines = 0;
    mutable Lines m_lines;
    mutable std::optional<double> m_width;
};

}  // namespace kelto
