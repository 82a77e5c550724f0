/*
 * Builds a tree of blocks from Markdown through md4c's callbacks and, for a text that changes,
 * parses only its end again. parseTail runs md4c over the text from a restart point; the enter,
 * leave and text callbacks fill a shared Builder, whose stacks mirror the blocks and spans open at
 * the moment. It then scans the same lines for fences left open, link definitions and new restart
 * points. MarkdownDocumentParser::parse picks the last usable restart, replaces the blocks from
 * there on and keeps the earlier ones. When the end cannot be read alone, it parses the whole
 * text.
 */
#include "app/conversation/markdown_document.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include <md4c.h>

#include "engine/text.h"

namespace kelto {
namespace {

QString utf8(const MD_CHAR* text, MD_SIZE size) { return QString::fromUtf8(text, qsizetype(size)); }

// Appends UTF-8 text; most pieces are ASCII, which needs no converted copy.
void appendUtf8(QString& out, const MD_CHAR* text, MD_SIZE size) {
    for (MD_SIZE i = 0; i < size; ++i) {
        // One byte outside ASCII sends the whole piece through the UTF-8 conversion. Below 0x80,
        // Latin-1 and UTF-8 agree, so the bytes can be appended directly.
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            out += QString::fromUtf8(text, qsizetype(size));
            return;
        }
    }
    out += QLatin1String(text, qsizetype(size));
}

QString decodeEntity(const QString& entity) {
    // "&#123;", "&#x1F600;" and the few names models write; others as written.
    if (entity.startsWith(QLatin1String("&#")) && entity.endsWith(QLatin1Char(';'))) {
        const bool hex = entity.size() > 3 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        bool ok = false;
        // The lengths leave out the prefix and the semicolon: "&#123;" has 6 characters and gives
        // mid(2, 3) = "123", "&#x1F600;" has 9 and gives mid(3, 5) = "1F600".
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates, values past U+10FFFF and digits that do not parse all become the
        // replacement character.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
        const char32_t c = code;
        // A code point above U+FFFF becomes two QChars here.
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> names = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},      {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},       {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},     {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
        {QStringLiteral("&copy;"), QString(QChar(0xA9))},    {QStringLiteral("&mdash;"), QString(QChar(0x2014))},
        {QStringLiteral("&ndash;"), QString(QChar(0x2013))}, {QStringLiteral("&hellip;"), QString(QChar(0x2026))},
    };
    return names.value(entity, entity);
}

QString attributeText(const MD_ATTRIBUTE& a) {
    QString out;
    if (!a.text || !a.substr_offsets) return out;
    // md4c splits an attribute into typed pieces and ends the offsets with the total size, which
    // stops the loop and makes i + 1 readable. "a&amp;b" comes as "a", "&amp;" and "b" and gives
    // "a&b".
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET from = a.substr_offsets[i], to = a.substr_offsets[i + 1];
        const QString piece = utf8(a.text + from, to - from);
        switch (a.substr_types[i]) {
            case MD_TEXT_ENTITY: out += decodeEntity(piece); break;
            case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
            default: out += piece;
        }
    }
    return out;
}

// The largest value, so that std::min in noteText lets the first real offset win.
constexpr MD_SIZE kNoText = std::numeric_limits<MD_SIZE>::max();

// State shared by the md4c callbacks during one parse. The raw pointers lead into containers that
// may move their elements as they grow. They hold because blocks nest strictly: only the innermost
// list receives new blocks, and a block's pointer is dropped before a sibling is added.
struct Builder {
    MarkdownDocument doc;
    // The input md4c reads, and per top-level block the byte its first text
    // starts at (kNoText for none): where a block can be begun again.
    const MD_CHAR* input = nullptr;
    MD_SIZE inputSize = 0;
    std::vector<MD_SIZE> firstTexts;
    std::vector<MarkdownBlocks*> lists;  // where the next block goes
    std::vector<MarkdownBlock*> open;    // open quotes, lists and tables
    // Where text goes at the moment; null between blocks. While `code` is set, onText bypasses it.
    MarkdownInline* target = nullptr;
    MarkdownBlock* code = nullptr;
    bool implicitParagraph = false;  // text of a tight list item
    struct SpanState {
        unsigned flag;
        QString href;
    };
    // Open spans, the innermost last.
    std::vector<SpanState> spans;

    MarkdownBlock& append(MarkdownBlock::Kind kind) {
        // Must come before the list grows, since target may point into its last block. In a tight
        // "- a" with a nested "- b", this ends the paragraph of "a" before the inner list is
        // added.
        endImplicitParagraph();
        MarkdownBlocks& into = *lists.back();
        into.emplace_back();
        into.back().kind = kind;
        return into.back();
    }
    void endImplicitParagraph() {
        if (implicitParagraph) {
            implicitParagraph = false;
            target = nullptr;
        }
    }
    void ensureTarget() {
        // md4c reports no paragraph block inside a tight list item, so the first text there makes
        // one. Text that follows goes to the same paragraph until another block starts or the item
        // ends.
        if (target || lists.empty()) return;
        MarkdownBlock& p = append(MarkdownBlock::Kind::paragraph);
        target = &p.content;
        implicitParagraph = true;
    }
    void noteText(const MD_CHAR* text) {
        // Some texts (line breaks) are md4c's own strings, not the input's.
        const std::less<const MD_CHAR*> before;
        // std::less orders pointers into different arrays, for which a bare < has no specified
        // result.
        if (doc.blocks.empty() || before(text, input) || !before(text, input + inputSize)) return;
        // Text in a nested block counts for the top-level block around it, which is the last one
        // in the document while it is open.
        const size_t k = doc.blocks.size() - 1;
        // Blocks without text, such as rules, leave gaps, which are filled with kNoText.
        if (firstTexts.size() <= k) firstTexts.resize(k + 1, kNoText);
        firstTexts[k] = std::min(firstTexts[k], MD_SIZE(text - input));
    }
    void addText(const QString& piece) { addText(piece, nullptr, 0); }
    // Either `piece` or the UTF-8 `bytes`.
    void addText(const QString& piece, const MD_CHAR* bytes, MD_SIZE size) {
        ensureTarget();
        if (!target || (piece.isEmpty() && size == 0)) return;
        unsigned flags = 0;
        QString href;
        // Nested spans add up their flags, while the innermost link or image sets the href. An
        // image inside a link therefore leads to the image.
        for (const SpanState& s : spans) {
            flags |= s.flag;
            if (s.flag & (MarkdownSpan::link | MarkdownSpan::image)) href = s.href;
        }
        const qsizetype start = target->text.size();
        if (bytes)
            appendUtf8(target->text, bytes, size);
        else
            target->text += piece;
        const qsizetype length = target->text.size() - start;
        // Unstyled text needs no span; a gap between spans means the base style.
        if (!flags) return;
        if (!target->spans.empty()) {
            MarkdownSpan& last = target->spans.back();
            // md4c may deliver one styled run in pieces. Bold "a&amp;b" arrives as "a", "&" and
            // "b", and the span grows from length 1 to 2 to 3 instead of becoming three spans.
            if (last.start + last.length == start && last.flags == flags && last.href == href) {
                last.length += length;
                return;
            }
        }
        target->spans.push_back(MarkdownSpan{start, length, flags, href});
    }
};

int enterBlock(MD_BLOCKTYPE type, void* detail, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    using K = MarkdownBlock::Kind;
    switch (type) {
        // The root list goes in first, so append finds a list for each block that follows.
        case MD_BLOCK_DOC: b.lists.push_back(&b.doc.blocks); break;
        case MD_BLOCK_QUOTE: {
            MarkdownBlock& q = b.append(K::quote);
            b.open.push_back(&q);
            b.lists.push_back(&q.children);
            break;
        }
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            // Only `open` gets the list. Each item brings its own block list when it is entered,
            // so nothing is pushed on `lists` here.
            MarkdownBlock& l = b.append(K::list);
            l.ordered = type == MD_BLOCK_OL;
            if (l.ordered) {
                const auto* d = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
                l.start = d->start;
                l.tight = d->is_tight != 0;
            } else {
                l.tight = static_cast<const MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0;
            }
            b.open.push_back(&l);
            break;
        }
        case MD_BLOCK_LI: {
            b.endImplicitParagraph();
            // The innermost open block is the item's list, because whatever was opened in the
            // previous item has been closed.
            MarkdownBlock* l = b.open.back();
            const auto* d = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            l->items.emplace_back();
            // Kept parallel to items: -1 for an ordinary item, 0 for "[ ]" and 1 for a ticked one.
            l->taskMarks.push_back(d->is_task ? (d->task_mark == ' ' ? 0 : 1) : -1);
            b.lists.push_back(&l->items.back());
            break;
        }
        case MD_BLOCK_HR: b.append(K::rule); break;
        case MD_BLOCK_H: {
            MarkdownBlock& h = b.append(K::heading);
            h.level = int(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            b.target = &h.content;
            break;
        }
        case MD_BLOCK_CODE: {
            MarkdownBlock& c = b.append(K::code);
            const auto* d = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
            // md4c gives a fence character of 0 for an indented code block.
            c.fenced = d->fence_char != 0;
            // lang is the first word after the fence: "cpp" for "```cpp main".
            c.info = attributeText(d->lang);
            b.code = &c;
            break;
        }
        // MD_FLAG_NOHTML makes md4c treat tags as ordinary text; an HTML block, should one come,
        // would show as a paragraph.
        case MD_BLOCK_HTML:
        case MD_BLOCK_P: {
            MarkdownBlock& p = b.append(K::paragraph);
            b.target = &p.content;
            break;
        }
        case MD_BLOCK_TABLE: {
            MarkdownBlock& t = b.append(K::table);
            b.open.push_back(&t);
            break;
        }
        case MD_BLOCK_TR: b.open.back()->rows.emplace_back(); break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            MarkdownBlock* t = b.open.back();
            // The first row is the header, and its cells set one alignment per column. Later rows
            // add none, so aligns does not grow with the table.
            if (t->rows.size() == 1) {
                switch (static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align) {
                    case MD_ALIGN_LEFT: t->aligns.push_back(MarkdownBlock::Align::left); break;
                    case MD_ALIGN_CENTER: t->aligns.push_back(MarkdownBlock::Align::center); break;
                    case MD_ALIGN_RIGHT: t->aligns.push_back(MarkdownBlock::Align::right); break;
                    default: t->aligns.push_back(MarkdownBlock::Align::start);
                }
            }
            t->rows.back().emplace_back();
            b.target = &t->rows.back().back().content;
            break;
        }
        default: break;
    }
    return 0;
}

// Undoes what enterBlock pushed for the same type. The two have to stay in step, or later blocks
// land in the wrong list.
int leaveBlock(MD_BLOCKTYPE type, void*, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_LI:
            // Without this, the text of the next tight item would be added to this item's
            // paragraph.
            b.endImplicitParagraph();
            b.lists.pop_back();
            break;
        case MD_BLOCK_QUOTE:
            b.endImplicitParagraph();
            b.lists.pop_back();
            b.open.pop_back();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
        // Tables and lists are on `open` only, so `lists` is left alone.
        case MD_BLOCK_TABLE:
            b.endImplicitParagraph();
            b.open.pop_back();
            break;
        case MD_BLOCK_CODE: b.code = nullptr; break;
        case MD_BLOCK_H:
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            b.target = nullptr;
            b.implicitParagraph = false;
            break;
        default: break;
    }
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    switch (type) {
        case MD_SPAN_EM: b.spans.push_back({MarkdownSpan::italic, {}}); break;
        case MD_SPAN_STRONG: b.spans.push_back({MarkdownSpan::bold, {}}); break;
        case MD_SPAN_CODE: b.spans.push_back({MarkdownSpan::code, {}}); break;
        case MD_SPAN_DEL: b.spans.push_back({MarkdownSpan::strike, {}}); break;
        case MD_SPAN_A: {
            const QString href = attributeText(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href);
            // A refused target keeps the link flag but has an empty href.
            b.spans.push_back({MarkdownSpan::link, isOpenableMarkdownLink(href) ? href : QString()});
            break;
        }
        case MD_SPAN_IMG: {
            // Never fetched: the alt text shows, linked to the image.
            const QString src = attributeText(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src);
            b.spans.push_back(
                {MarkdownSpan::image | MarkdownSpan::link, isOpenableMarkdownLink(src) ? src : QString()});
            break;
        }
        // Unknown spans are pushed too, without a flag, because leaveSpan pops one entry whatever
        // the type.
        default: b.spans.push_back({0, {}});
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE, void*, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    if (!b.spans.empty()) b.spans.pop_back();
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    b.noteText(text);
    // Code takes the text as it comes, with no spans, and entities are not decoded.
    if (b.code) {
        if (type == MD_TEXT_NULLCHAR)
            b.code->code += QChar(0xFFFD);
        else
            appendUtf8(b.code->code, text, size);
        return 0;
    }
    switch (type) {
        case MD_TEXT_NULLCHAR: b.addText(QString(QChar(0xFFFD))); break;
        // A hard break is stored as U+2028, which tells it apart from a soft break, stored as a
        // space. appendPlain turns it back into "\n".
        case MD_TEXT_BR: b.addText(QString(QChar::LineSeparator)); break;
        case MD_TEXT_SOFTBR: b.addText(QStringLiteral(" ")); break;
        case MD_TEXT_ENTITY: b.addText(decodeEntity(utf8(text, size))); break;
        default: b.addText(utf8(text, size));
    }
    return 0;
}

// Whether a text ends inside a fence that was never closed, line by line:
// md4c runs such a block to the end of its container and cannot say so
// itself.
struct FenceScan {
    char16_t mark = 0;
    qsizetype length = 0;  // 0: none open

    void line(QStringView line) {
        static const QRegularExpression fence(QStringLiteral("^[" KELTO_ECMA_SPACE "]*(`{3,}|~{3,})(.*)\\z"));
        // A cheap test that spares most lines the regular expression.
        if (!line.contains(QLatin1String("```")) && !line.contains(QLatin1String("~~~"))) return;
        const QRegularExpressionMatch m = fence.match(line);
        if (!m.hasMatch()) return;
        const QString marks = m.captured(1);
        if (length == 0) {
            // A backtick after the opening backticks means inline code, as in "```a```", and opens
            // no fence. Tildes have no such rule.
            if (marks[0] == QLatin1Char('`') && m.captured(2).contains(QLatin1Char('`'))) return;
            mark = marks[0].unicode();
            length = marks.size();
        } else if (marks[0] == QChar(mark) && marks.size() >= length && text::isBlank(m.captured(2))) {
            // Closing takes the same mark, at least as many of them and nothing but blanks after:
            // "```" does not end a fence opened with "````".
            length = 0;
        }
    }
};

// Whether a line may define a link reference ("[label]: target", perhaps
// inside quotes or list items), which md4c applies to the whole text.
bool mayDefineLinkReference(QStringView line) {
    // Errs towards yes, which only costs a parse of the whole text. "> - [a]: b" passes once its
    // leading marks are skipped, while "see [a]: b" stops at the "s" and fails.
    if (!line.contains(QLatin1String("]:"))) return false;
    qsizetype i = 0;
    while (i < line.size() && QStringView(u" \t>-*+0123456789.)").contains(line[i])) ++i;
    return i < line.size() && line[i] == QLatin1Char('[');
}

MarkdownBlock* lastFencedCode(MarkdownBlocks& blocks);

// Searches from the end backwards, because a fence left open runs to the end of its container.
// Indented code is passed over, since it has no fence.
MarkdownBlock* lastFencedCodeIn(MarkdownBlock& block) {
    if (block.kind == MarkdownBlock::Kind::code && block.fenced) return &block;
    for (auto item = block.items.rbegin(); item != block.items.rend(); ++item)
        if (MarkdownBlock* found = lastFencedCode(*item)) return found;
    return lastFencedCode(block.children);
}

MarkdownBlock* lastFencedCode(MarkdownBlocks& blocks) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if (MarkdownBlock* found = lastFencedCodeIn(*it)) return found;
    return nullptr;
}

struct TailParse {
    MarkdownBlocks blocks;
    std::vector<MarkdownDocumentParser::Restart> restarts;  // in the tail's own blocks and offsets
    bool definitions = false;
    bool fenceOpen = false;
    std::optional<size_t> marked;  // the block of the fence left open
};

// md4c over the text from `from` on, the fence scan resumed from its state.
TailParse parseTail(const QString& text, const MarkdownDocumentParser::Restart& from) {
    const QStringView tail = QStringView(text).mid(from.offset);
    // Has to outlive md_parse, as the builder compares text pointers with this buffer.
    const QByteArray bytes = tail.toUtf8();
    Builder builder;
    builder.input = bytes.constData();
    builder.inputSize = MD_SIZE(bytes.size());
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &builder);

    // Blocks md4c can begin again where they stand: a paragraph or heading
    // whose first text starts its line (or follows the heading's marks),
    // after a blank line. md4c saw it as a top-level block there, so
    // everything before it is closed.
    std::vector<std::pair<size_t, qsizetype>> candidates;  // block, its line's start
    const MarkdownBlocks& blocks = builder.doc.blocks;
    MD_SIZE byte = 0;
    // The same place counted twice: `byte` in UTF-8, as md4c sees it, and `unit` in UTF-16, as
    // QString does. Both only move forward, so the tail is walked once for all blocks.
    qsizetype unit = 0;
    // Block 0 is left out because the tail's start is a restart already.
    for (size_t k = 1; k < blocks.size() && k < builder.firstTexts.size(); ++k) {
        const MD_SIZE first = builder.firstTexts[k];
        if (first == kNoText || first < byte) continue;
        for (; byte < first; ++byte) {
            const auto c = static_cast<unsigned char>(bytes[qsizetype(byte)]);
            // Continuation bytes count nothing, and a four-byte character counts as two units.
            // "é😀" has 6 bytes and 1 + 2 = 3 units.
            if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;
        }
        using K = MarkdownBlock::Kind;
        if (blocks[k].kind != K::paragraph && blocks[k].kind != K::heading) continue;
        // At 0 the search below would start from -1, which Qt reads as the last character.
        if (unit == 0) continue;
        const qsizetype lineStart = tail.lastIndexOf(QLatin1Char('\n'), unit - 1) + 1;
        if (lineStart < 1) continue;
        // The text has to begin its line, unless a "#" does. A paragraph that opens with "**" is
        // no candidate, since its first text comes after the marks.
        if (unit != lineStart && !(blocks[k].kind == K::heading && tail[lineStart] == QLatin1Char('#'))) continue;
        // Start of the line above. In "a\n\nb" the "b" is at 3, so lineStart is 3 and before is 2.
        // The loop below then has nothing to test, the line counts as blank, and 3 becomes a
        // candidate.
        const qsizetype before = lineStart >= 2 ? tail.lastIndexOf(QLatin1Char('\n'), lineStart - 2) + 1 : 0;
        bool blank = true;
        for (qsizetype i = before; i < lineStart - 1 && blank; ++i)
            blank = tail[i] == QLatin1Char(' ') || tail[i] == QLatin1Char('\t');
        if (blank) candidates.emplace_back(k, lineStart);
    }

    TailParse out;
    // Takes over the fence state from before the tail, so the scan gives what a scan from the
    // text's start would.
    FenceScan fence{from.fenceMark, from.fenceLength};
    size_t next = 0;
    for (qsizetype lineStart = 0;;) {
        const qsizetype lineBreak = tail.indexOf(QLatin1Char('\n'), lineStart);
        const QStringView line = tail.mid(lineStart, (lineBreak < 0 ? tail.size() : lineBreak) - lineStart);
        // Candidates are in text order, so one index is enough. This runs before the line is
        // scanned, because a restart stores the fence state in front of its line.
        for (; next < candidates.size() && candidates[next].second <= lineStart; ++next) {
            if (candidates[next].second == lineStart && !out.definitions)
                out.restarts.push_back({candidates[next].first, lineStart, fence.mark, fence.length});
        }
        // Once true it stays true and ends the recording of restarts, since a definition can
        // change links anywhere in the text.
        out.definitions = out.definitions || mayDefineLinkReference(line);
        fence.line(line);
        if (lineBreak < 0) break;
        lineStart = lineBreak + 1;
    }
    out.fenceOpen = fence.length > 0;
    out.blocks = std::move(builder.doc.blocks);
    // Marks the last fenced block as unclosed. If the tail holds none, `marked` stays empty
    // although fenceOpen is set, and parse takes that as a sign to read the whole text.
    for (size_t k = out.blocks.size(); out.fenceOpen && k-- > 0;) {
        if (MarkdownBlock* code = lastFencedCodeIn(out.blocks[k])) {
            code->closed = false;
            out.marked = k;
            break;
        }
    }
    return out;
}

void appendPlain(const MarkdownBlocks& blocks, QStringList& out) {
    for (const MarkdownBlock& block : blocks) {
        switch (block.kind) {
            case MarkdownBlock::Kind::paragraph:
            case MarkdownBlock::Kind::heading:
                out.append(QString(block.content.text).replace(QChar::LineSeparator, QLatin1Char('\n')));
                break;
            case MarkdownBlock::Kind::code:
                // Takes off one final line break, because the caller's join adds its own.
                out.append(block.code.endsWith(QLatin1Char('\n')) ? block.code.chopped(1) : block.code);
                break;
            case MarkdownBlock::Kind::quote: appendPlain(block.children, out); break;
            case MarkdownBlock::Kind::list:
                for (const MarkdownBlocks& item : block.items) appendPlain(item, out);
                break;
            case MarkdownBlock::Kind::table:
                for (const auto& row : block.rows) {
                    QStringList cells;
                    for (const MarkdownTableCell& cell : row) cells.append(cell.content.text);
                    // One line per table row, its cells parted by tabs.
                    out.append(cells.join(QLatin1Char('\t')));
                }
                break;
            case MarkdownBlock::Kind::rule: break;
        }
    }
}

}  // namespace

bool isOpenableMarkdownLink(const QString& href) {
    // Browsers ignore control characters and spaces inside a scheme.
    QString scheme;
    for (const QChar c : href) {
        if (c == QLatin1Char(':')) {
            // Schemes ignore case, and blanks were skipped on the way: "Java Script:x" is compared
            // as "javascript" and refused. Others, such as "mailto", pass.
            const QString s = scheme.toLower();
            return s != QLatin1String("javascript") && s != QLatin1String("vbscript") && s != QLatin1String("data");
        }
        if (c.unicode() <= 0x20 || c.isSpace()) continue;
        // A character no scheme can hold, before any colon, settles it: "docs/a:b" stops at the
        // slash and counts as relative.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return true;  // no scheme: a relative target
        scheme += c;
    }
    return true;
}

MarkdownDocument parseMarkdownDocument(const QString& text) {
    MarkdownDocument doc;
    doc.blocks = parseTail(text, {}).blocks;
    return doc;
}

const MarkdownDocument& MarkdownDocumentParser::parse(const QString& text) {
    const qsizetype shared = m_parsed ? text::commonPrefixLength(m_text, text) : 0;
    if (m_parsed && shared == text.size() && shared == m_text.size()) {
        // For an unchanged text the index is one past the last block, meaning that none changed.
        m_firstChanged = m_document.blocks.size();
        m_parsedLength = 0;
        return m_document;
    }
    if (m_restarts.empty()) m_restarts.push_back(Restart{});
    // The last restart before the first change; the text's start always is one.
    const auto after = std::lower_bound(m_restarts.begin() + 1, m_restarts.end(), shared,
                                        [](const Restart& r, qsizetype at) { return r.offset < at; });
    // lower_bound finds the first restart at or after the change, and the one before it is used.
    // With restarts at 0, 40 and 90 and 90 shared units, that is the one at 40. Searching from the
    // second entry keeps r from going below 0.
    size_t r = size_t(after - m_restarts.begin()) - 1;
    TailParse tail = parseTail(text, m_restarts[r]);
    // Read whole what the part cannot answer alone: link references apply
    // to the whole text, and the open fence's block or the block marked
    // open last time may lie before the part.
    const bool markedBefore = m_marked && *m_marked < m_restarts[r].block;
    // With r at 0 the whole text was just read, so there is nothing more to gain.
    if (r > 0 && (tail.definitions || (tail.fenceOpen && !tail.marked) || markedBefore)) {
        r = 0;
        tail = parseTail(text, m_restarts[0]);
    }
    // A copy, because m_restarts is resized and extended below.
    const Restart from = m_restarts[r];
    m_document.blocks.erase(m_document.blocks.begin() + qsizetype(from.block), m_document.blocks.end());
    m_document.blocks.insert(m_document.blocks.end(), std::make_move_iterator(tail.blocks.begin()),
                             std::make_move_iterator(tail.blocks.end()));
    // Restarts past the one used describe the old text.
    m_restarts.resize(r + 1);
    // Definitions leave only the text's start, so the next changed text is read whole.
    if (!tail.definitions) {
        // The tail counts from its own start. With `from` at block 4 and offset 120, a restart at
        // block 2 and offset 35 becomes block 6 and offset 155.
        for (const Restart& at : tail.restarts)
            m_restarts.push_back({from.block + at.block, from.offset + at.offset, at.fenceMark, at.fenceLength});
    }
    m_marked = tail.marked ? std::optional<size_t>(from.block + *tail.marked) : std::nullopt;
    m_text = text;
    m_parsed = true;
    // Blocks before this index were not touched by this call.
    m_firstChanged = from.block;
    // In UTF-16 units; the full length when the whole text was read.
    m_parsedLength = text.size() - from.offset;
    return m_document;
}

QString markdownPlainText(const MarkdownBlocks& blocks) {
    QStringList out;
    appendPlain(blocks, out);
    return out.join(QLatin1Char('\n'));
}

}  // namespace kelto
