/*
 * Lays out, paints and selects Markdown text, block by block. setText() normalizes and parses,
 * keeps the layouts of unchanged blocks and marks the rest as stale; layOutAt() then lays out what
 * the asked width needs, through layBlock(), layInline() and layTable(). Painting, hit testing and
 * focus rectangles call layOutAt(width()) first, because heightForWidth() may have left the layout
 * at another width. Positions within a block are relative to its top, so a block can move without
 * a new layout. The focus offsets counted during layout must follow the same order as the text
 * built by appendRunText().
 */
#include "app/conversation/views/markdown_text.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/conversation/content_weighted_column_width.h"
#include "app/conversation/markdown_display_rules.h"
#include "app/conversation/views/chat_link_scope.h"
#include "app/conversation/views/kelto_code_block_builder.h"
#include "app/conversation/views/markdown_list_bullet.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/stream_focus_paint.h"

namespace kelto {
namespace {

constexpr double kCodePixelSize = 13;
constexpr double kCodeLineHeight = 1.45;
constexpr double kQuoteIndent = 14;
constexpr double kCellPaddingX = 10;
constexpr double kCellPaddingY = 6;
// Deeper lists than this keep the indent of this depth, so a runaway nesting
// still leaves room for its text.
constexpr int kMaxIndentDepth = 8;

// With a 15 px body the levels 1 to 3 give 21.75, 19.05 and 16.95 px. Deeper levels keep the body
// size and stand out by their weight alone, which layBlock() sets to 600.
double headingSize(int level, double body) {
    switch (level) {
        case 1: return body * 1.45;
        case 2: return body * 1.27;
        case 3: return body * 1.13;
        default: return body;
    }
}

QColor tint(const QColor& base, double alpha) {
    QColor c = base;
    // Replaces the alpha of the base colour; it does not multiply the two.
    c.setAlphaF(float(alpha));
    return c;
}

// The inline code tint: 9 % of the text colour on dark palettes, else 6 %.
QColor codeTint(const QColor& text) { return tint(text, KeltoColors::active().isDarkSurface() ? 0.09 : 0.06); }

std::unique_ptr<QTextLayout> makeLayout(const QString& text, const QFont& font, QTextOption::WrapMode wrap) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    // Design metrics keep the text widths independent of the hinting of the paint device.
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    // QTextLayout otherwise drops most of its shaping data at endLayout(), and each repaint would
    // have to compute it again.
    layout->setCacheEnabled(true);
    return layout;
}

// Turns spans into format ranges; the flags are tested one by one, so a span can be bold, struck
// and a link at once. Colours are fixed here, at layout time, which is why a change of appearance
// needs a new layout and not just a repaint.
QList<QTextLayout::FormatRange> formatsOf(const MarkdownInline& content, const QColor& text) {
    QList<QTextLayout::FormatRange> formats;
    for (const MarkdownSpan& s : content.spans) {
        QTextCharFormat f;
        if (s.flags & MarkdownSpan::bold) f.setFontWeight(700);
        if (s.flags & MarkdownSpan::italic) f.setFontItalic(true);
        if (s.flags & MarkdownSpan::strike) f.setFontStrikeOut(true);
        if (s.flags & MarkdownSpan::code) {
            // Takes over only the properties that the monospace font sets itself, so that other
            // properties given above, such as the strike, are not reset.
            f.setFont(KeltoFonts::monospace(kCodePixelSize), QTextCharFormat::FontPropertiesSpecifiedOnly);
            f.setBackground(codeTint(text));
        }
        if (s.flags & MarkdownSpan::link) {
            f.setForeground(KeltoColors::skyDeep());
            // A link without a target keeps the link colour but gets no underline, and layInline()
            // does not make it clickable.
            if (!s.href.isEmpty()) f.setFontUnderline(true);
        }
        formats.append({int(s.start), int(s.length), f});
    }
    return formats;
}

// Lines `lineHeight` tall, the extra leading shared between ascent and
// descent in their own proportion; answers the height.
double placeLines(QTextLayout& layout, double width, double lineHeight) {
    layout.beginLayout();
    double top = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A width of zero or less is raised to 1 px, so the line breaker always has a positive
        // width to work with.
        line.setLineWidth(std::max(1.0, width));
        // A line with taller glyphs, from a fallback font for instance, grows beyond `lineHeight`
        // so that it does not run into the next one.
        const double h = std::max(lineHeight, std::ceil(line.height()));
        const double extent = line.ascent() + line.descent();
        // With ascent 12, descent 4 and a line height of 24 the baseline lands at 12 * 24 / 16 =
        // 18. The line is then moved down by 6, which leaves 6 px above it and 2 px below, in the
        // same 3 to 1 ratio.
        const double baseline = extent > 0 ? line.ascent() * h / extent : line.ascent();
        line.setPosition({0, top + baseline - line.ascent()});
        top += h;
    }
    layout.endLayout();
    // At least one line height, even if no line was made.
    return std::max(top, lineHeight);
}

// An unlabelled one-line code block's line, drawn as inline code.
QString inlineCodeLine(const MarkdownBlock& block) {
    // Drops one final newline, so "ls\n" becomes "ls". appendRunText() and layBlock() both use
    // this, which keeps the counted text and the drawn text the same length.
    return block.code.endsWith(QLatin1Char('\n')) ? block.code.chopped(1) : block.code;
}

// The text of a block's runs, in the order its pieces are laid out: a code
// view counts one unit, a code block drawn inline its line.
void appendRunText(const MarkdownBlock& block, QString& out) {
    using K = MarkdownBlock::Kind;
    switch (block.kind) {
        case K::paragraph:
        case K::heading: out += block.content.text; break;
        case K::code:
            // This test has to agree with build() answering null in layBlock(). If one side
            // counted a whole line and the other a single unit, the focus offsets of what follows
            // in the block would drift.
            if (KeltoCodeBlockBuilder::drawsInline(block))
                out += inlineCodeLine(block);
            else
                out += QChar(QChar::ObjectReplacementCharacter);
            break;
        case K::quote:
            for (const MarkdownBlock& child : block.children) appendRunText(child, out);
            break;
        case K::list:
            for (const MarkdownBlocks& item : block.items)
                for (const MarkdownBlock& child : item) appendRunText(child, out);
            break;
        case K::table:
            // Row by row and cell by cell, the order in which layTable() calls layInline(). List
            // markers add nothing to the text here; they borrow the offset of their item's first
            // character.
            for (const auto& row : block.rows)
                for (const MarkdownTableCell& cell : row) out += cell.content.text;
            break;
        case K::rule: break;
    }
}

}  // namespace

MarkdownText::MarkdownText(const QString& text, double fontSize, double lineHeight, std::function<QColor()> color,
                           QWidget* parent)
    : QWidget(parent), m_fontSize(fontSize), m_lineHeight(lineHeight), m_color(std::move(color)) {
    setObjectName(QStringLiteral("markdown-text"));
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), since the height depends on how the text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

MarkdownText::~MarkdownText() = default;

// Asks the callback each time, so a colour that changes is picked up by the next paint; formats
// already laid out keep the old tint until they are laid out again.
QColor MarkdownText::textColor() const { return m_color ? m_color() : KeltoColors::ink(); }

// Takes the whole text anew, typically longer than the last one, and reuses as much of the old
// layout as it can. It only prepares state: the blocks are laid out later, when a height, a paint
// or a position is asked for.
void MarkdownText::setText(const QString& text) {
    // An empty text has no layouts, so it passes this test and goes through the full path again.
    if (text == m_text && !m_layouts.empty()) return;
    m_text = text;
    const QString& normalized = m_normalizer.normalize(text);
    const double indent = markdownListIndentForDigits(m_normalizer.maxOrderedListDigits(), m_fontSize);
    const MarkdownBlocks& blocks = m_parser.parse(normalized).blocks;
    // The blocks before the first one the parse may have changed are the
    // ones laid out; the others keep their layout while they are equal.
    const size_t kept = std::min(m_parser.firstChangedBlock(), m_layouts.size());
    std::vector<std::unique_ptr<BlockLayout>> next;
    next.reserve(blocks.size());
    std::optional<size_t> changed;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Blocks below `kept` are taken over without a comparison; later ones must be equal at the
        // same index. A block inserted in the middle therefore usually makes the blocks after it
        // new as well. A layout taken over keeps its width, so layOutAt() does not lay it out
        // again.
        if (i < m_layouts.size() && m_layouts[i] && (i < kept || m_layouts[i]->block == blocks[i])) {
            next.push_back(std::move(m_layouts[i]));
            continue;
        }
        if (!changed) changed = i;
        auto layout = std::make_unique<BlockLayout>();
        layout->block = blocks[i];
        appendRunText(layout->block, layout->focusText);
        next.push_back(std::move(layout));
    }
    // Blocks were only removed from the end: the change starts at the first one that is gone.
    if (!changed && blocks.size() < m_layouts.size()) changed = blocks.size();
    // What is painted again: from where the first changed block stood, while
    // the layout is the one painted and nothing else moves.
    std::optional<int> dirtyTop;
    // A partial repaint is possible only if the layout on hand is for the current width, the list
    // indent stays and there is no selection to erase. Otherwise dirtyTop stays empty and the
    // whole widget is painted.
    if (m_laidOutWidth == width() && indent == m_listIndent && !m_anchor && !m_cursor) {
        // The start value means that nothing needs painting, which holds when no block changed.
        dirtyTop = height();
        // A replaced block still has its old layout in m_layouts, as only reused ones were moved
        // out. If it stood at 43.5, painting starts at 43 - 1 = 42, the extra pixel covering
        // antialiased edges. An appended block has no old place, so painting starts at the bottom
        // of the last block before it.
        if (changed && *changed < m_layouts.size() && m_layouts[*changed])
            dirtyTop = int(std::floor(m_layouts[*changed]->top)) - 1;
        else if (changed && *changed > 0)
            dirtyTop = int(std::floor(next[*changed - 1]->top + next[*changed - 1]->height)) - 1;
    }
    // Reused layouts left null slots behind. What remains is about to be dropped, and its code
    // views must be deleted with it, or they would stay on screen without a block.
    for (auto& old : m_layouts) {
        if (!old) continue;
        for (auto& [view, rect] : old->codes) delete view;
    }
    m_layouts = std::move(next);
    qsizetype runs = 0;
    for (auto& l : m_layouts) {
        // Each block starts where the one before ends: texts of 5, 1 and 7 units start at 0, 5 and
        // 6. focusRunText() and the painter count in these positions.
        l->focusStart = runs;
        runs += l->focusText.size();
    }
    m_focusText.reset();
    // One indent serves the lists of the whole text, so a different value makes every block stale,
    // including those just taken over.
    if (indent != m_listIndent) {
        m_listIndent = indent;
        for (auto& l : m_layouts) l->width = -1;
    }
    // Reused blocks may have moved too, so the tops are computed again even where no block needs a
    // new layout.
    m_laidOutWidth = -1;
    // A selection is stored as block, piece and position, which may point at other text, or at
    // none, after the change.
    m_anchor.reset();
    m_cursor.reset();
    updateGeometry();
    if (!dirtyTop)
        update();
    else if (*dirtyTop < height())
        update(0, std::max(0, *dirtyTop), width(), height() - std::max(0, *dirtyTop));
    if (m_focusPainter) m_focusPainter->runsChanged();
}

// Marks each block as stale but leaves the code views in place; layBlock() finds them again by
// index.
void MarkdownText::relayoutAll() {
    for (auto& l : m_layouts) l->width = -1;
    m_laidOutWidth = -1;
    updateGeometry();
    update();
}

// Views are made during layout, so a block that has not been laid out yet contributes none.
std::vector<KeltoCodeBlockView*> MarkdownText::codeBlocks() const {
    std::vector<KeltoCodeBlockView*> out;
    for (const auto& l : m_layouts)
        for (const auto& [view, rect] : l->codes) out.push_back(view);
    return out;
}

// Lays one run of inline content at (x, y), appends its pieces to `out` and answers the height
// used. Each piece advances out.focusCursor by its length, so the order of calls decides the focus
// offsets.
double MarkdownText::layInline(const MarkdownInline& content, double pixelSize, int weight, double x, double y,
                               double width, BlockLayout& out) const {
    // QTextLayout breaks a long run without break opportunities in time that
    // grows with the square of its length: very long paragraphs are laid out
    // in pieces, one below the other.
    constexpr qsizetype kPiece = 4096;
    double top = y;
    qsizetype from = 0;
    do {
        qsizetype to = std::min(content.text.size(), from + kPiece);
        if (to < content.text.size()) {
            // Looks for the last space in the piece. With one at 4000 the piece ends at 4001 and
            // the next starts there; a space in the first half is ignored and the cut falls at
            // 4096, so each piece stays long enough for the loop to advance.
            const qsizetype space = content.text.lastIndexOf(QLatin1Char(' '), to - 1);
            if (space > from + kPiece / 2) to = space + 1;
            // Keeps a surrogate pair together by leaving both halves to the next piece.
            if (content.text[to - 1].isHighSurrogate()) --to;
        }
        MarkdownInline part;
        part.text = content.text.mid(from, to - from);
        for (const MarkdownSpan& s : content.spans) {
            // Clips the span to the piece and counts from its start. A span from 4000 to 4200 cut
            // at 4001 leaves one character here and gives the next piece start 0, length 199.
            const qsizetype a = std::max(s.start, from), z = std::min(s.start + s.length, to);
            if (a < z) part.spans.push_back(MarkdownSpan{a - from, z - a, s.flags, s.href});
        }
        TextPiece piece;
        piece.text = part.text;
        // selectedText() joins such a piece to the one before without a line break, as the cut is
        // not part of the text.
        piece.continues = from > 0;
        piece.focusOffset = out.focusCursor;
        out.focusCursor += part.text.size();
        piece.layout =
            makeLayout(part.text, KeltoFonts::text(pixelSize, weight), QTextOption::WrapAtWordBoundaryOrAnywhere);
        piece.layout->setFormats(formatsOf(part, textColor()));
        const double h = placeLines(*piece.layout, width, pixelSize * m_lineHeight);
        piece.rect = QRectF(x, top, width, h);
        for (const MarkdownSpan& s : part.spans)
            if ((s.flags & MarkdownSpan::link) && !s.href.isEmpty()) piece.links.push_back(s);
        out.texts.push_back(std::move(piece));
        top += h;
        from = to;
    } while (from < content.text.size());
    return top - y;
}

// Measures the cells first, divides the width among the columns, then lays out row by row with
// each row as tall as its tallest cell. Row 0 is the header and is measured and drawn at weight
// 600.
double MarkdownText::layTable(const MarkdownBlock& block, double x, double y, double width, BlockLayout& out) const {
    size_t columns = 0;
    // Rows may differ in length; the longest one sets the number of columns, and a shorter row
    // just leaves its last columns empty.
    for (const auto& row : block.rows) columns = std::max(columns, row.size());
    if (columns == 0) return 0;
    const QFont body = KeltoFonts::text(m_fontSize, 400);
    const QFont head = KeltoFonts::text(m_fontSize, 600);
    std::vector<std::vector<double>> mins(columns), maxes(columns);
    for (size_t r = 0; r < block.rows.size(); ++r) {
        for (size_t c = 0; c < block.rows[r].size(); ++c) {
            const MarkdownInline& content = block.rows[r][c].content;
            auto words = makeLayout(content.text, r == 0 ? head : body, QTextOption::WordWrap);
            words->setFormats(formatsOf(content, textColor()));
            double longest = 0;
            words->beginLayout();
            for (QTextLine line = words->createLine(); line.isValid(); line = words->createLine()) {
                // With no width at all, WordWrap puts each unbreakable word on a line of its own,
                // so the widest line is the narrowest the column can be without splitting a word.
                line.setLineWidth(0);
                longest = std::max(longest, line.naturalTextWidth());
            }
            words->endLayout();
            auto one = makeLayout(content.text, r == 0 ? head : body, QTextOption::NoWrap);
            one->setFormats(formatsOf(content, textColor()));
            one->beginLayout();
            QTextLine line = one->createLine();
            // Wide enough that the content stays on one line, which gives the width the cell would
            // like to have.
            if (line.isValid()) line.setLineWidth(1e6);
            one->endLayout();
            mins[c].push_back(std::ceil(longest));
            maxes[c].push_back(line.isValid() ? std::ceil(line.naturalTextWidth()) : 0);
        }
    }
    std::vector<ContentWeightedColumnWidth> specs;
    for (size_t c = 0; c < columns; ++c) specs.push_back(ContentWeightedColumnWidth::of(mins[c], maxes[c]));
    // The padding is taken off before the division: three columns in 400 px share 400 - 3 * 20 =
    // 340 px for their text, and tableWidth adds the padding back.
    const std::vector<double> widths =
        ContentWeightedColumnWidth::widths(specs, std::max(0.0, width - columns * 2 * kCellPaddingX));
    double top = y;
    double tableWidth = 0;
    for (double w : widths) tableWidth += w + 2 * kCellPaddingX;
    for (size_t r = 0; r < block.rows.size(); ++r) {
        double cx = x, rowHeight = 0;
        const size_t first = out.texts.size();
        for (size_t c = 0; c < block.rows[r].size(); ++c) {
            const double h = layInline(block.rows[r][c].content, m_fontSize, r == 0 ? 600 : 400, cx + kCellPaddingX,
                                       top + kCellPaddingY, widths[c], out);
            rowHeight = std::max(rowHeight, h);
            cx += widths[c] + 2 * kCellPaddingX;
        }
        // Alignment within the column.
        for (size_t c = 0, i = first; i < out.texts.size(); ++c, ++i) {
            const MarkdownBlock::Align a = c < block.aligns.size() ? block.aligns[c] : MarkdownBlock::Align::start;
            QTextOption option = out.texts[i].layout->textOption();
            option.setAlignment(a == MarkdownBlock::Align::center  ? Qt::AlignHCenter
                                : a == MarkdownBlock::Align::right ? Qt::AlignRight
                                                                   : Qt::AlignLeft);
            out.texts[i].layout->setTextOption(option);
            placeLines(*out.texts[i].layout, widths[c], m_fontSize * m_lineHeight);
        }
        rowHeight += 2 * kCellPaddingY;
        if (r == 0) out.decorations.push_back({Decoration::fill, QRectF(x, top, tableWidth, rowHeight)});
        // No rule below the last row, where the frame already draws the edge.
        if (r + 1 < block.rows.size())
            out.decorations.push_back({Decoration::rule, QRectF(x, top + rowHeight - 0.5, tableWidth, 1)});
        top += rowHeight;
    }
    out.decorations.push_back({Decoration::frame, QRectF(x, y, tableWidth, top - y)});
    return top - y;
}

// Lays out one block and, for quotes and lists, its children by recursion; answers the height
// without any gap after it. `depth` counts lists only, as a quote passes it on unchanged.
double MarkdownText::layBlock(const MarkdownBlock& block, double x, double y, double width, int depth, BlockLayout& out,
                              size_t& codeIndex) const {
    using K = MarkdownBlock::Kind;
    const double gap = std::round(m_fontSize * 0.6);
    // Nested quotes and lists take from the width at each step; this floor keeps it positive, and
    // the content may then reach past the edge.
    width = std::max(width, 40.0);
    switch (block.kind) {
        case K::paragraph: return layInline(block.content, m_fontSize, 400, x, y, width, out);
        case K::heading: return layInline(block.content, headingSize(block.level, m_fontSize), 600, x, y, width, out);
        // At 15 px the gap is 9, so the line sits 4.5 px below the top and the block is 10 px
        // high.
        case K::rule: out.decorations.push_back({Decoration::rule, QRectF(x, y + gap / 2, width, 1)}); return gap + 1;
        case K::code: {
            KeltoCodeBlockView* view = nullptr;
            // A view from an earlier layout is used again, so a new width keeps the widget and
            // whatever state it holds.
            if (codeIndex < out.codes.size()) {
                view = out.codes[codeIndex].first;
            } else {
                // Layout runs from const methods such as heightForWidth(), while the builder takes
                // a widget it may change, hence the cast.
                view = KeltoCodeBlockBuilder::build(block, kCodePixelSize, kCodeLineHeight,
                                                    const_cast<MarkdownText*>(this));
                if (!view) {
                    // An unlabelled one-line block: a line of inline code.
                    MarkdownInline line;
                    line.text = inlineCodeLine(block);
                    line.spans.push_back(MarkdownSpan{0, line.text.size(), MarkdownSpan::code, {}});
                    return layInline(line, m_fontSize, 400, x, y, width, out);
                }
                out.codes.emplace_back(view, QRectF());
            }
            const double h = view->heightForWidth(int(width));
            // Relative to the block's top; resizeEvent() and paintEvent() add l->top before they
            // place the view.
            out.codes[codeIndex].second = QRectF(x, y, width, h);
            ++codeIndex;
            ++out.focusCursor;  // the view is one unit of the runs' text
            return h;
        }
        case K::quote: {
            double top = y;
            for (size_t i = 0; i < block.children.size(); ++i) {
                if (i) top += gap;
                top += layBlock(block.children[i], x + kQuoteIndent, top, width - kQuoteIndent, depth, out, codeIndex);
            }
            // Added once the children are laid out, as only then the height of the bar is known.
            out.decorations.push_back({Decoration::quoteBar, QRectF(x, y, 3, top - y)});
            return top - y;
        }
        case K::list: {
            const double indent = depth < kMaxIndentDepth ? m_listIndent : 0;
            double top = y;
            for (size_t i = 0; i < block.items.size(); ++i) {
                if (i) top += block.tight ? 4 : gap;
                // The marker takes the focus offset from before its item is laid out, which is
                // that of the item's first character, so the two are revealed together.
                out.bullets.push_back({QRectF(x, top, m_listIndent, m_fontSize * m_lineHeight),
                                       m_fontSize * m_lineHeight, block.ordered, block.start, i, out.focusCursor});
                const MarkdownBlocks& item = block.items[i];
                double itemTop = top;
                for (size_t j = 0; j < item.size(); ++j) {
                    if (j) itemTop += block.tight ? 4 : gap;
                    itemTop += layBlock(item[j], x + indent, itemTop, width - indent, depth + 1, out, codeIndex);
                }
                // An item without content still takes one line, so that its marker does not
                // collide with the next.
                top = std::max(itemTop, top + m_fontSize * m_lineHeight);
            }
            return top - y;
        }
        case K::table: return layTable(block, x, y, width, out);
    }
    return 0;
}

// Rebuilds the pieces, decorations and bullets from nothing but keeps layout.codes, whose views
// layBlock() takes up again. The focus cursor starts at 0 because offsets are relative to the
// block.
void MarkdownText::layOutBlock(BlockLayout& layout, double width) const {
    ++m_blockLayouts;
    layout.texts.clear();
    layout.decorations.clear();
    layout.bullets.clear();
    layout.focusCursor = 0;
    size_t codeIndex = 0;
    layout.height = layBlock(layout.block, 0, 0, width, 0, layout, codeIndex);
    layout.width = width;
}

// Does nothing when the width is the one last laid out. Otherwise only blocks with another width
// are laid out, while the tops are computed for all of them.
void MarkdownText::layOutAt(int width) const {
    if (m_laidOutWidth == width) return;
    const double gap = std::round(m_fontSize * 0.6);
    double top = 0;
    for (size_t i = 0; i < m_layouts.size(); ++i) {
        BlockLayout& l = *m_layouts[i];
        // A heading gets half a gap more above it, unless it comes first. At 15 px, after a first
        // block 30 px high, it starts at 30 + 9 + 4.5 = 43.5.
        if (l.block.kind == MarkdownBlock::Kind::heading && i) top += gap / 2;
        if (l.width != width) layOutBlock(l, width);
        l.top = top;
        top += l.height + gap;
    }
    m_laidOutWidth = width;
}

int MarkdownText::heightForWidth(int width) const {
    layOutAt(width);
    if (m_layouts.empty()) return 0;
    const BlockLayout& last = *m_layouts.back();
    // Taken from the last block's bottom, so the gap that layOutAt() adds after it does not count.
    return int(std::ceil(last.top + last.height));
}

QSize MarkdownText::sizeHint() const {
    // A widget that is still narrow would otherwise report the great height of text wrapped to a
    // few pixels.
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

QSize MarkdownText::minimumSizeHint() const { return {40, 0}; }

void MarkdownText::resizeEvent(QResizeEvent* event) {
    // Only what a new height uncovers is painted (static contents), unless
    // the text flows anew at another width.
    if (event->oldSize().width() != width()) update();
    layOutAt(width());
    for (const auto& l : m_layouts) {
        for (const auto& [view, rect] : l->codes) {
            view->setGeometry(rect.translated(0, l->top).toAlignedRect());
            view->show();
        }
    }
}

void MarkdownText::paintEvent(QPaintEvent* event) {
    layOutAt(width());
    // Code views follow their blocks (a relayout may have moved them).
    for (const auto& l : m_layouts) {
        for (const auto& [view, rect] : l->codes) {
            const QRect want = rect.translated(0, l->top).toAlignedRect();
            if (view->geometry() != want) view->setGeometry(want);
            if (!view->isVisible()) view->show();
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const KeltoPalette& palette = KeltoColors::active();
    const QColor ink = textColor();
    const QRectF exposed = event->rect();
    std::optional<Hit> from, to;
    // An equal anchor and cursor is a plain click and paints no selection. Sorting the two lets a
    // drag run backwards.
    if (m_anchor && m_cursor && !(*m_anchor == *m_cursor)) {
        from = std::min(*m_anchor, *m_cursor);
        to = std::max(*m_anchor, *m_cursor);
    }
    for (size_t b = 0; b < m_layouts.size(); ++b) {
        const BlockLayout& l = *m_layouts[b];
        // Blocks outside the exposed area are skipped, which keeps the repaint of a small strip
        // cheap in a long text.
        if (l.top > exposed.bottom() || l.top + l.height < exposed.top()) continue;
        p.save();
        p.translate(0, l.top);
        // Decorations come first, so that fills and bars lie beneath the text.
        for (const Decoration& d : l.decorations) {
            switch (d.kind) {
                case Decoration::rule: p.fillRect(d.rect, palette.divider()); break;
                case Decoration::quoteBar: KeltoBoxPainter::paint(p, KeltoBox{d.rect, 1.5, palette.divider()}); break;
                case Decoration::fill: p.fillRect(d.rect, codeTint(ink)); break;
                case Decoration::frame:
                    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(d.rect, 6, Qt::transparent, palette.hairline()));
                    break;
            }
        }
        p.setPen(ink);
        for (const Bullet& bullet : l.bullets) {
            const QFont font = KeltoFonts::text(m_fontSize, 400);
            // Takes the painter as a parameter, so the focus painter can have the marker drawn on
            // a painter of its choice.
            const auto draw = [&](QPainter& on) {
                MarkdownListBullet::paint(on, bullet.column, bullet.lineHeight, font, bullet.ordered, bullet.start,
                                          bullet.index);
            };
            if (m_focusPainter) {
                p.setFont(font);
                m_focusPainter->paintMark(p, bullet.mark(), l.focusStart + bullet.focusOffset,
                                          MarkdownListBullet::textFor(bullet.ordered, bullet.start, bullet.index),
                                          draw);
            } else {
                draw(p);
            }
        }
        for (size_t t = 0; t < l.texts.size(); ++t) {
            const TextPiece& piece = l.texts[t];
            QVector<QTextLayout::FormatRange> selection;
            if (from) {
                const Hit start{b, t, 0}, end{b, t, int(piece.text.size())};
                // Clips the selection to this piece. From {0, 0, 3} to {1, 0, 4}, a ten-character
                // piece {0, 0} is marked from 3 to 10 and piece {1, 0} from 0 to 4; a piece
                // outside the selection fails the test below.
                const Hit a = std::max(*from, start), z = std::min(*to, end);
                if (a < z && a.block == b && a.piece == t) {
                    QTextCharFormat f;
                    f.setBackground(palette.accentSoft());
                    const int s = a.position, e = (z.block == b && z.piece == t) ? z.position : int(piece.text.size());
                    if (e > s) selection.append({s, e - s, f});
                }
            }
            p.setPen(ink);
            if (m_focusPainter)
                m_focusPainter->paintRun(p, *piece.layout, piece.rect.topLeft(), l.focusStart + piece.focusOffset,
                                         selection);
            else
                piece.layout->draw(&p, piece.rect.topLeft(), selection);
        }
        p.restore();
    }
}

// Finds the piece and cursor position at a point. With `nearest`, each piece that starts above the
// point replaces the one before, so the last such piece wins unless one contains the point. A
// point above the first piece still gives no hit.
std::optional<MarkdownText::Hit> MarkdownText::hitAt(const QPointF& point, bool nearest) const {
    layOutAt(width());
    std::optional<Hit> best;
    for (size_t b = 0; b < m_layouts.size(); ++b) {
        const BlockLayout& l = *m_layouts[b];
        for (size_t t = 0; t < l.texts.size(); ++t) {
            const TextPiece& piece = l.texts[t];
            const QRectF r = piece.rect.translated(0, l.top);
            const QPointF local = point - r.topLeft();
            if (r.contains(point) || (nearest && point.y() >= r.top())) {
                int position = 0;
                const QTextLayout& layout = *piece.layout;
                if (point.y() >= r.bottom()) {
                    // Below the piece the position is its end, so a drag into the gap after a
                    // paragraph takes in all of its text.
                    position = int(piece.text.size());
                } else {
                    for (int i = 0; i < layout.lineCount(); ++i) {
                        const QTextLine line = layout.lineAt(i);
                        // The last line also takes what lies below it within the piece, so a
                        // position is always found there.
                        if (local.y() < line.y() + line.height() || i + 1 == layout.lineCount()) {
                            position = line.xToCursor(local.x());
                            break;
                        }
                    }
                }
                best = Hit{b, t, position};
                if (r.contains(point)) return best;
            }
        }
    }
    return nearest ? best : std::nullopt;
}

// The answer points into the piece's own list of links and is valid only until its block is laid
// out again or replaced; callers that need the target later must copy it.
const MarkdownSpan* MarkdownText::linkAt(const QPointF& point) const {
    const std::optional<Hit> hit = hitAt(point, false);
    if (!hit) return nullptr;
    const TextPiece& piece = m_layouts[hit->block]->texts[hit->piece];
    const QTextLayout& layout = *piece.layout;
    const QRectF r = piece.rect.translated(0, m_layouts[hit->block]->top);
    // The character under the point, not the nearest cursor position.
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() - r.top() >= line.y() + line.height()) continue;
        if (point.x() - r.left() > line.naturalTextWidth()) return nullptr;
        const int at = line.xToCursor(point.x() - r.left(), QTextLine::CursorOnCharacter);
        // Link spans count from the start of the piece, as `at` does, and exclude their end: start
        // 4 and length 3 cover characters 4 to 6.
        for (const MarkdownSpan& s : piece.links)
            if (at >= s.start && at < s.start + s.length) return &s;
        return nullptr;
    }
    return nullptr;
}

void MarkdownText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const MarkdownSpan* link = linkAt(event->position());
    m_pressedOnLink = link != nullptr;
    // The target is copied, since the text may be replaced between press and release and take the
    // span with it.
    m_pressedLink = link ? link->href : QString();
    // Setting both ends to one position drops the old selection and starts a new one for the drag.
    m_anchor = m_cursor = hitAt(event->position(), true);
    update();
}

void MarkdownText::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        m_cursor = hitAt(event->position(), true);
        update();
        return;
    }
    setCursor(linkAt(event->position()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // A drag that selected text does not open the link it started on. A missing end also counts as
    // a click, for instance after setText() has cleared both.
    const bool clicked = !m_anchor || !m_cursor || *m_anchor == *m_cursor;
    if (m_pressedOnLink && clicked) {
        const MarkdownSpan* link = linkAt(event->position());
        // The release must land on a link with the same target as the press, even if the text has
        // changed in between.
        if (link && link->href == m_pressedLink) ChatLinkScope::open(this, link->href);
    }
    m_pressedOnLink = false;
}

void MarkdownText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // With nothing selected the clipboard keeps its content, but the key is still consumed.
        if (const QString s = selectedText(); !s.isEmpty()) QApplication::clipboard()->setText(s);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    QWidget::keyPressEvent(event);
}

// Works on the stored texts, so it covers neither list markers nor the contents of code views.
// Separate pieces, table cells included, are joined by a newline.
QString MarkdownText::selectedText() const {
    if (!m_anchor || !m_cursor || *m_anchor == *m_cursor) return {};
    const Hit from = std::min(*m_anchor, *m_cursor), to = std::max(*m_anchor, *m_cursor);
    QStringList parts;
    for (size_t b = from.block; b <= to.block && b < m_layouts.size(); ++b) {
        const BlockLayout& l = *m_layouts[b];
        for (size_t t = 0; t < l.texts.size(); ++t) {
            const Hit start{b, t, 0};
            const Hit end{b, t, int(l.texts[t].text.size())};
            if (end < from || to < start) continue;
            const int s = (from.block == b && from.piece == t) ? from.position : 0;
            const int e = (to.block == b && to.piece == t) ? to.position : int(l.texts[t].text.size());
            if (e <= s) continue;
            // Qt marks a forced line break inside a paragraph with a line separator, which other
            // programs expect as a newline.
            const QString piece = l.texts[t].text.mid(s, e - s).replace(QChar::LineSeparator, QLatin1Char('\n'));
            if (l.texts[t].continues && !parts.isEmpty())
                parts.last() += piece;
            else
                parts.append(piece);
        }
    }
    return parts.join(QLatin1Char('\n'));
}

void MarkdownText::selectAll() {
    layOutAt(width());
    for (size_t b = 0; b < m_layouts.size(); ++b) {
        // A rule or a code view leaves its block without text pieces, so no end of a selection can
        // lie there.
        if (m_layouts[b]->texts.empty()) continue;
        if (!m_anchor) m_anchor = Hit{b, 0, 0};
        m_cursor = Hit{b, m_layouts[b]->texts.size() - 1, int(m_layouts[b]->texts.back().text.size())};
    }
    update();
}

void MarkdownText::clearSelection() {
    m_anchor.reset();
    m_cursor.reset();
    update();
}

QString MarkdownText::plainText() const { return markdownPlainText(blocks()); }

QString MarkdownText::focusRunText() const {
    // Joined on first use and kept until setText() resets it, so repeated calls cost nothing more.
    if (!m_focusText) {
        QString all;
        all.reserve(m_layouts.empty() ? 0 : m_layouts.back()->focusStart + m_layouts.back()->focusText.size());
        for (const auto& l : m_layouts) all += l->focusText;
        m_focusText = std::move(all);
    }
    return *m_focusText;
}

// Takes a half-open range in positions of focusRunText() and answers rectangles in widget
// coordinates, for text lines and for list markers.
QList<QRectF> MarkdownText::focusLineRects(qsizetype start, qsizetype end) const {
    QList<QRectF> out;
    layOutAt(width());
    for (const auto& l : m_layouts) {
        // Blocks are in ascending order of focusStart, so none after this one can overlap the
        // range.
        if (l->focusStart >= end) break;
        if (l->focusStart + l->focusText.size() <= start) continue;
        for (const TextPiece& piece : l->texts) {
            const qsizetype offset = l->focusStart + piece.focusOffset;
            // A piece at offset 25 with 10 characters covers 25 to 34: a range from 30 to 40 meets
            // it, one from 35 to 40 does not.
            if (offset >= end || offset + piece.text.size() <= start) continue;
            out += streamfocus::lineRects(*piece.layout, piece.rect.topLeft() + QPointF(0, l->top), offset, start, end);
        }
        for (const Bullet& bullet : l->bullets) {
            // A marker has no length of its own; it belongs to the range that holds its item's
            // first position.
            const qsizetype offset = l->focusStart + bullet.focusOffset;
            if (offset >= start && offset < end) out += streamfocus::withBlurReach(bullet.mark().translated(0, l->top));
        }
    }
    return out;
}

bool MarkdownText::event(QEvent* event) {
    // The formats hold colours from the old palette, so a repaint alone would leave links and code
    // tints as they were.
    if (event->type() == KeltoAppearanceScope::changeEventType()) relayoutAll();
    return QWidget::event(event);
}

}  // namespace kelto
