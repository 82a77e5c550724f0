#pragma once

// A plain text the user can select and copy (drag, Ctrl+A, Ctrl+C), wrapped
// to its width on a fixed line height: details, outputs, diffs and evidence
// of the execution views. Very long texts show their first part and say how
// much is left out; paragraphs past 4096 units are laid out in pieces
// (QTextLayout breaks an unbroken run in quadratic time).

#include <QFont>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelto {

class SelectableProcessText : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxShownUnits = 60'000;
    static constexpr qsizetype kPieceUnits = 4096;

    SelectableProcessText(const QString& text, const QFont& font, double lineHeight, std::function<QColor()> color,
                          QWidget* parent = nullptr);

    void setText(const QString& text);
    // The whole text as given.
    const QString& text() const { return m_text; }
    // What is drawn: the text, or its first part and a note of the rest.
    const QString& shownText() const { return m_shown; }
    QString selectedText() const;
    void selectAll();
    // How many times the text was laid out (tests, benchmarks).
    int layouts() const { return m_layouts; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        qsizetype start = 0;  // into the shown text
    };
    const std::vector<Piece>& piecesAt(double width) const;
    qsizetype positionAt(const QPointF& point) const;
    double baselineShift(const QTextLine& line) const;

    QString m_text;
    QString m_shown;
    QFont m_font;
    double m_lineHeight;
    std::function<QColor()> m_color;
    mutable std::vector<Piece> m_pieces;
    mutable std::optional<double> m_width;
    mutable int m_lines = 0;
    mutable std::vector<std::pair<int, int>> m_lineCounts;  // width → lines
    mutable int m_layouts = 0;
    mutable std::optional<double> m_natural;
    qsizetype m_anchor = -1;
    qsizetype m_cursor = -1;
};

}  // namespace kelto
