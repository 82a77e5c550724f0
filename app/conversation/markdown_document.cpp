#include "app/conversation/markdown_document.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <md4c.h>

#include "engine/text.h"

namespace kelto {
namespace {

QString utf8(const MD_CHAR* text, MD_SIZE size) { return QString::fromUtf8(text, qsizetype(size)); }

// Appends UTF-8 text; most pieces are ASCII, which needs no converted copy.
void appendUtf8(QString& out, const MD_CHAR* text, MD_SIZE size) {
    for (MD_SIZE i = 0; i < size; ++i) {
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
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
        const char32_t c = code;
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

struct Builder {
    MarkdownDocument doc;
    std::vector<MarkdownBlocks*> lists;  // where the next block goes
    std::vector<MarkdownBlock*> open;    // open quotes, lists and tables
    MarkdownInline* target = nullptr;
    MarkdownBlock* code = nullptr;
    bool implicitParagraph = false;  // text of a tight list item
    struct SpanState {
        unsigned flag;
        QString href;
    };
    std::vector<SpanState> spans;

    MarkdownBlock& append(MarkdownBlock::Kind kind) {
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
        if (target || lists.empty()) return;
        MarkdownBlock& p = append(MarkdownBlock::Kind::paragraph);
        target = &p.content;
        implicitParagraph = true;
    }
    void addText(const QString& piece) { addText(piece, nullptr, 0); }
    // Either `piece` or the UTF-8 `bytes`.
    void addText(const QString& piece, const MD_CHAR* bytes, MD_SIZE size) {
        ensureTarget();
        if (!target || (piece.isEmpty() && size == 0)) return;
        unsigned flags = 0;
        QString href;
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
        if (!flags) return;
        if (!target->spans.empty()) {
            MarkdownSpan& last = target->spans.back();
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
        case MD_BLOCK_DOC: b.lists.push_back(&b.doc.blocks); break;
        case MD_BLOCK_QUOTE: {
            MarkdownBlock& q = b.append(K::quote);
            b.open.push_back(&q);
            b.lists.push_back(&q.children);
            break;
        }
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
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
            MarkdownBlock* l = b.open.back();
            const auto* d = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            l->items.emplace_back();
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
            c.fenced = d->fence_char != 0;
            c.info = attributeText(d->lang);
            b.code = &c;
            break;
        }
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

int leaveBlock(MD_BLOCKTYPE type, void*, void* userdata) {
    auto& b = *static_cast<Builder*>(userdata);
    switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_LI:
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
    if (b.code) {
        if (type == MD_TEXT_NULLCHAR)
            b.code->code += QChar(0xFFFD);
        else
            appendUtf8(b.code->code, text, size);
        return 0;
    }
    switch (type) {
        case MD_TEXT_NULLCHAR: b.addText(QString(QChar(0xFFFD))); break;
        case MD_TEXT_BR: b.addText(QString(QChar::LineSeparator)); break;
        case MD_TEXT_SOFTBR: b.addText(QStringLiteral(" ")); break;
        case MD_TEXT_ENTITY: b.addText(decodeEntity(utf8(text, size))); break;
        default: b.addText(utf8(text, size));
    }
    return 0;
}

// Whether the text ends inside a fence that was never closed: md4c runs such
// a block to the end of its container and cannot say so itself.
bool endsInOpenFence(const QString& text) {
    static const QRegularExpression fence(QStringLiteral("^[" KELTO_ECMA_SPACE "]*(`{3,}|~{3,})(.*)\\z"));
    QChar openChar;
    qsizetype openLength = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("```")) && !line.contains(QLatin1String("~~~"))) continue;
        const QRegularExpressionMatch m = fence.match(line);
        if (!m.hasMatch()) continue;
        const QString marks = m.captured(1);
        if (openLength == 0) {
            if (marks[0] == QLatin1Char('`') && m.captured(2).contains(QLatin1Char('`'))) continue;
            openChar = marks[0];
            openLength = marks.size();
        } else if (marks[0] == openChar && marks.size() >= openLength && text::isBlank(m.captured(2))) {
            openLength = 0;
        }
    }
    return openLength > 0;
}

MarkdownBlock* lastFencedCode(MarkdownBlocks& blocks) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->kind == MarkdownBlock::Kind::code && it->fenced) return &*it;
        for (auto item = it->items.rbegin(); item != it->items.rend(); ++item)
            if (MarkdownBlock* found = lastFencedCode(*item)) return found;
        if (MarkdownBlock* found = lastFencedCode(it->children)) return found;
    }
    return nullptr;
}

void appendPlain(const MarkdownBlocks& blocks, QStringList& out) {
    for (const MarkdownBlock& block : blocks) {
        switch (block.kind) {
            case MarkdownBlock::Kind::paragraph:
            case MarkdownBlock::Kind::heading:
                out.append(QString(block.content.text).replace(QChar::LineSeparator, QLatin1Char('\n')));
                break;
            case MarkdownBlock::Kind::code:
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
            const QString s = scheme.toLower();
            return s != QLatin1String("javascript") && s != QLatin1String("vbscript") && s != QLatin1String("data");
        }
        if (c.unicode() <= 0x20 || c.isSpace()) continue;
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return true;  // no scheme: a relative target
        scheme += c;
    }
    return true;
}

MarkdownDocument parseMarkdownDocument(const QString& text) {
    Builder builder;
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    const QByteArray bytes = text.toUtf8();
    md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &builder);
    if (endsInOpenFence(text)) {
        if (MarkdownBlock* c = lastFencedCode(builder.doc.blocks)) c->closed = false;
    }
    return std::move(builder.doc);
}

QString markdownPlainText(const MarkdownBlocks& blocks) {
    QStringList out;
    appendPlain(blocks, out);
    return out.join(QLatin1Char('\n'));
}

}  // namespace kelto
