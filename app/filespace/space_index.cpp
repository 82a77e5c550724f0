#include "app/filespace/space_index.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "engine/failure.h"
#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto::spaceindex {

namespace {

// A cursor over the written form; every step either matches or gives up.
class WrittenForm {
public:
    explicit WrittenForm(const QByteArray& text) : m_at(text.constData()), m_end(text.constData() + text.size()) {}

    bool atEnd() const { return m_at == m_end; }

    bool literal(std::string_view expected) {
        if (std::size_t(m_end - m_at) < expected.size() || std::memcmp(m_at, expected.data(), expected.size()) != 0)
            return false;
        m_at += expected.size();
        return true;
    }

    // A string without escapes or control characters (the writer escapes
    // those, and then the general reader takes the text).
    bool string(std::string_view& out) {
        if (!literal("\"")) return false;
        const char* start = m_at;
        while (m_at < m_end && *m_at != '"') {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '\\' || c < 0x20) return false;
            ++m_at;
        }
        if (m_at == m_end) return false;
        out = std::string_view(start, std::size_t(m_at - start));
        ++m_at;
        return true;
    }

    bool text(QString& out) {
        std::string_view view;
        if (!string(view)) return false;
        out = QString::fromUtf8(view.data(), qsizetype(view.size()));
        return true;
    }

    bool date(DateTime& out) {
        std::string_view view;
        if (!string(view)) return false;
        const std::optional<DateTime> parsed = readSpaceDate(view);
        if (!parsed) return false;  // the general reader reports it
        out = *parsed;
        noteDate(view, *parsed);
        return true;
    }

    // Whether the last item read is written back as the text it came from:
    // a date is, when it is in the form the writer gives it.
    bool verbatim() const { return m_verbatim; }
    void noteDate(std::string_view text, const DateTime& value) {
        if (m_verbatim) m_verbatim = value.toIso8601() == QLatin1StringView(text.data(), qsizetype(text.size()));
    }
    const char* position() const { return m_at; }

    // A whole number as the writer writes the version: no sign, no leading
    // zero, short enough for any reader.
    bool count() {
        const char* start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        const auto digits = m_at - start;
        return digits > 0 && digits <= 9 && !(digits > 1 && *start == '0');
    }

    bool texts(QStringList& out) {
        if (!literal("[")) return false;
        if (literal("]")) return true;
        do {
            QString value;
            if (!text(value)) return false;
            out << std::move(value);
        } while (literal(","));
        return literal("]");
    }

    bool item(SpaceItem& item) {
        m_verbatim = true;
        if (!literal("{\"id\":") || !text(item.id) || !literal(",\"name\":") || !text(item.name) ||
            !literal(",\"source\":") || !text(item.source) || !literal(",\"created\":") || !date(item.created) ||
            !literal(",\"modified\":") || !date(item.modified) || !literal(",\"favorite\":")) {
            return false;
        }
        if (literal("true")) {
            item.favorite = true;
        } else if (!literal("false")) {
            return false;
        }
        if (!literal(",\"opened\":")) return false;
        if (!literal("null")) {
            std::string_view opened;
            if (!string(opened)) return false;
            item.opened = readSpaceDate(opened);
            if (item.opened) {
                noteDate(opened, *item.opened);
            } else {
                m_verbatim = false;  // written back as null
            }
        }
        if (!literal(",\"trashPath\":")) return false;
        if (!literal("null")) {
            QString trashPath;
            if (!text(trashPath)) return false;
            item.trashPath = std::move(trashPath);
        }
        if (literal(",\"linkedPath\":")) {
            QString linkedPath;
            if (!text(linkedPath)) return false;
            item.linkedPath = std::move(linkedPath);
        }
        return literal(",\"uses\":") && texts(item.uses) && literal(",\"projectIds\":") && texts(item.projectIds) &&
               literal("}");
    }

private:
    const char* m_at;
    const char* m_end;
    bool m_verbatim = true;
};

}  // namespace

std::optional<Index> readWrittenForm(const QByteArray& text) {
    // Strings are taken as they stand, so the whole text must be valid.
    if (text::firstInvalidUtf8(text) >= 0) return std::nullopt;
    WrittenForm form(text);
    if (!form.literal("{\"version\":") || !form.count() || !form.literal(",\"items\":[")) return std::nullopt;
    Index index;
    // About 250 bytes or more an item: the list is allocated once.
    index.items.reserve(text.size() / 200);
    index.texts.reserve(size_t(text.size() / 200));
    if (!form.literal("]")) {
        do {
            const char* start = form.position();
            SpaceItem item;
            if (!form.item(item)) return std::nullopt;
            index.items << std::move(item);
            index.texts.push_back(form.verbatim() ? QByteArray(start, form.position() - start) : QByteArray());
        } while (form.literal(","));
        if (!form.literal("]")) return std::nullopt;
    }
    if (!form.literal("}") || !form.atEnd()) return std::nullopt;
    return index;
}

Index read(const QByteArray& text) {
    if (std::optional<Index> index = readWrittenForm(text)) return std::move(*index);
    const Json json = parseJson(text);
    const Json* list = jsonread::member(json, "items");
    if (!json.is_object() || (list && !list->is_array())) throw FormatError(QStringLiteral("文件空间索引格式无效"));
    Index index;
    if (list) {
        for (const Json& entry : *list) index.items << SpaceItem::fromJson(entry);
    }
    index.texts.resize(size_t(index.items.size()));
    return index;
}

}  // namespace kelto::spaceindex
