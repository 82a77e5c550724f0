#pragma once

// Reading the catalogue's "index.json", {"version": 2, "items": [...]}.

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

#include "app/filespace/space_item.h"

namespace kelto::spaceindex {

struct Index {
    QList<SpaceItem> items;
    // For each item the text it was read from when writing the item gives
    // exactly that text, else empty: the next write copies it rather than
    // encoding the item again.
    std::vector<QByteArray> texts;
};

// The items of an index text, exactly as parseJson and SpaceItem::fromJson
// read them, errors included. Throws JsonFormatError for text that is not
// JSON, FormatError "文件空间索引格式无效" when it is not an object or its
// "items" not a list, and SpaceItem::fromJson's errors.
Index read(const QByteArray& text);

// The same for a text in the form the store writes (compact, keys in their
// order, strings without escapes, dates that read), without building a JSON
// tree: a catalogue of thousands of items loads in a fraction of the time.
// None for anything else, which `read` hands to the general reader.
std::optional<Index> readWrittenForm(const QByteArray& text);

}  // namespace kelto::spaceindex
