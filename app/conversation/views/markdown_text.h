#pragma once

// An answer's Markdown, drawn natively: the text is repaired for display,
// parsed into blocks (md4c) and each block laid out with QTextLayout. A new
// text is parsed again, and blocks equal to the ones already laid out keep
// their layout, so a streaming answer lays out only its open tail. Links go
// to the nearest `ChatLinkScope`; selection spans the blocks (Ctrl+C copies
// in reading order) while code blocks select on their own. Its text runs
// (one per laid-out piece of text, a code view counting one unit) are what
// the streamed-text focus effect follows (`FocusMarkdownBody`).

#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/conversation/markdown_display_normalizer.h"
#include "app/conversation/markdown_document.h"
#include "app/ui/stream_focus_runs.h"

namespace kelto {

class KeltoCodeBlockView;

class MarkdownText : public QWidget, public StreamFocusRuns {
    Q_OBJECT
public:
    // Body text 15 px, line height 1.6, in ink unless a colour is given.
    explicit MarkdownText(const QString& text, double fontSize = 15, double lineHeight = 1.6,
                          std::function<QColor()> color = nullptr, QWidget* parent = nullptr);
    ~MarkdownText() override;

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The normalised text's blocks as parsed.
    const MarkdownBlocks& blocks() const { return m_parser.document().blocks; }
    double listIndent() const { return m_listIndent; }
    // How many blocks were laid out since creation (tests, benchmarks).
    int blockLayouts() const { return m_blockLayouts; }
    std::vector<KeltoCodeBlockView*> codeBlocks() const;

    QString plainText() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Lays out at `width` now (what a paint at that width would do).
    void layOutAt(int width) const;

    QString focusRunText() const override;
    QList<QRectF> focusLineRects(qsizetype start, qsizetype end) const override;
    void setFocusRunPainter(StreamFocusRunPainter* painter) override { m_focusPainter = painter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

public:
    struct TextPiece {
        QRectF rect;  // in the block
        std::unique_ptr<QTextLayout> layout;
        std::vector<MarkdownSpan> links;
        QString text;
        bool continues = false;     // the rest of the piece before (a very long paragraph)
        qsizetype focusOffset = 0;  // where its text starts in the block's run text
    };
    struct Decoration {
        enum Kind { rule, quoteBar, fill, frame } kind = rule;
        QRectF rect;
    };
    struct Bullet {
        QRectF column;
        double lineHeight = 0;
        bool ordered = false;
        unsigned start = 1;
        size_t index = 0;
        qsizetype focusOffset = 0;  // its item's text in the block's run text
        // Where the marker is painted: on the item's first line.
        QRectF mark() const { return {column.left(), column.top(), column.width(), lineHeight}; }
    };
    struct BlockLayout {
        MarkdownBlock block;
        double width = -1;  // laid out at; -1: not yet
        double height = 0;
        double top = 0;  // in the widget
        std::vector<TextPiece> texts;
        std::vector<Decoration> decorations;
        std::vector<Bullet> bullets;
        std::vector<std::pair<KeltoCodeBlockView*, QRectF>> codes;
        QString focusText;          // the block's runs' text
        qsizetype focusStart = 0;   // in the whole text's runs
        qsizetype focusCursor = 0;  // while laying out
    };

private:
    struct Hit {
        size_t block = 0;
        size_t piece = 0;
        int position = 0;
        bool operator<(const Hit& o) const {
            return std::tie(block, piece, position) < std::tie(o.block, o.piece, o.position);
        }
        bool operator==(const Hit&) const = default;
    };
    void layOutBlock(BlockLayout& layout, double width) const;
    double layBlock(const MarkdownBlock& block, double x, double y, double width, int depth, BlockLayout& out,
                    size_t& codeIndex) const;
    double layInline(const MarkdownInline& content, double pixelSize, int weight, double x, double y, double width,
                     BlockLayout& out) const;
    double layTable(const MarkdownBlock& block, double x, double y, double width, BlockLayout& out) const;
    std::optional<Hit> hitAt(const QPointF& point, bool nearest) const;
    const MarkdownSpan* linkAt(const QPointF& point) const;
    void relayoutAll();
    QColor textColor() const;

    QString m_text;
    double m_fontSize;
    double m_lineHeight;
    std::function<QColor()> m_color;
    MarkdownDisplayNormalizer m_normalizer;
    MarkdownDocumentParser m_parser;
    double m_listIndent = 24;
    mutable std::vector<std::unique_ptr<BlockLayout>> m_layouts;
    mutable int m_blockLayouts = 0;
    mutable double m_laidOutWidth = -1;
    std::optional<Hit> m_anchor;
    std::optional<Hit> m_cursor;
    QString m_pressedLink;
    bool m_pressedOnLink = false;
    StreamFocusRunPainter* m_focusPainter = nullptr;
    mutable std::optional<QString> m_focusText;
};

}  // namespace kelto
