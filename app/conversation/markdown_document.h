#pragma once

// The block model of an answer: md4c (GitHub dialect, raw HTML as text)
// parses the text into blocks of styled inline runs, which the views lay out
// themselves. Blocks are plain values, so a text parsed again can be matched
// block by block against the last parse and the unchanged ones keep their
// layout.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kelto {

// One run of inline text in one style.
struct MarkdownSpan {
    enum Flag : unsigned { bold = 1, italic = 2, code = 4, strike = 8, link = 16, image = 32 };
    qsizetype start = 0;  // UTF-16 units into the owner's text
    qsizetype length = 0;
    unsigned flags = 0;
    QString href;  // links: the target as written; empty when refused
    bool operator==(const MarkdownSpan&) const = default;
};

// Inline content: the plain text and its styled runs (only the runs that
// carry a style; the rest is plain).
struct MarkdownInline {
    QString text;
    std::vector<MarkdownSpan> spans;
    bool operator==(const MarkdownInline&) const = default;
};

struct MarkdownBlock;
using MarkdownBlocks = std::vector<MarkdownBlock>;

struct MarkdownTableCell {
    MarkdownInline content;
    bool operator==(const MarkdownTableCell&) const = default;
};

struct MarkdownBlock {
    enum class Kind { paragraph, heading, code, quote, list, table, rule };
    enum class Align { start, left, center, right };

    Kind kind = Kind::paragraph;
    MarkdownInline content;  // paragraph, heading
    int level = 0;           // heading 1..6

    // code
    QString code;  // as md4c gives it, every line with its line break
    QString info;  // the fence's language word, as written
    bool fenced = false;
    bool closed = true;  // an unterminated fence stays plain

    // quote: its blocks; list: the blocks of each item
    MarkdownBlocks children;
    std::vector<MarkdownBlocks> items;
    bool ordered = false;
    unsigned start = 1;
    bool tight = true;
    std::vector<int> taskMarks;  // per item: -1 no task, 0 open, 1 done

    // table: header row first
    std::vector<Align> aligns;
    std::vector<std::vector<MarkdownTableCell>> rows;

    bool operator==(const MarkdownBlock&) const = default;
};

struct MarkdownDocument {
    MarkdownBlocks blocks;
    bool operator==(const MarkdownDocument&) const = default;
};

// Parses `text` (already normalised for display). Never fails: what md4c
// cannot read stays text.
MarkdownDocument parseMarkdownDocument(const QString& text);

// parseMarkdownDocument for a text that changes at its end (a stream). md4c
// reads a new text only from the last top-level block that begins before the
// first change and can be begun afresh (a paragraph or heading at the start
// of a line after a blank one, outside any fence: nothing before it is still
// open); the blocks before it are kept. A text that may define link
// references, or ends in a fence md4c did not see open in the part read, is
// read whole. Same results as the function.
class MarkdownDocumentParser {
public:
    const MarkdownDocument& parse(const QString& text);
    const MarkdownDocument& document() const { return m_document; }
    // The blocks before this one are the last parse's, untouched.
    size_t firstChangedBlock() const { return m_firstChanged; }
    // How many units of the text md4c read the last time (tests, benchmarks).
    qsizetype parsedLength() const { return m_parsedLength; }

    // Where md4c may begin reading again, and the fence scan's state there.
    struct Restart {
        size_t block = 0;
        qsizetype offset = 0;
        char16_t fenceMark = 0;
        qsizetype fenceLength = 0;  // 0: no fence open
    };

private:
    QString m_text;
    bool m_parsed = false;
    MarkdownDocument m_document;
    std::vector<Restart> m_restarts;  // by offset, the text's start first
    std::optional<size_t> m_marked;   // the block the fence scan left open
    size_t m_firstChanged = 0;
    qsizetype m_parsedLength = 0;
};

// Whether a link target may be handed to the opener: schemes that run code
// or carry a page of their own (javascript:, vbscript:, data:) may not.
bool isOpenableMarkdownLink(const QString& href);

// The reading-order text of blocks: paragraphs and items on lines of their
// own, table cells separated by tabs.
QString markdownPlainText(const MarkdownBlocks& blocks);

}  // namespace kelto
