#pragma once

// The project's one JSON type: nlohmann's basic_json over an object map that
// keeps insertion order (files and wire lines have fixed key orders) and finds
// keys through a hash index once an object grows past a handful of members.

#include <nlohmann/json.hpp>
#include <nlohmann/ordered_map.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/failure.h"

namespace kelto {

namespace detail {

// Open-addressing index of positions in the ordered storage. Positions stay
// valid across reallocation, unlike pointers to the keys.
class JsonKeyIndex {
public:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<std::uint32_t> table;
    std::size_t count = 0;
};

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap : public nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::key_type;
    using typename Base::mapped_type;
    using typename Base::size_type;
    using typename Base::value_type;

    static constexpr std::size_t kIndexFrom = 12;

    IndexedOrderedMap() = default;
    explicit IndexedOrderedMap(const Allocator& alloc) : Base(alloc) {}
    template <class It>
    IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : Base(alloc) {
        for (; first != last; ++first) emplace(first->first, T(first->second));
    }
    IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Base(alloc) {
        for (const auto& v : init) emplace(v.first, T(v.second));
    }
    IndexedOrderedMap(const IndexedOrderedMap& other) : Base(other) { reindex(); }
    IndexedOrderedMap(IndexedOrderedMap&& other) noexcept : Base(std::move(other)), m_index(std::move(other.m_index)) {}
    IndexedOrderedMap& operator=(const IndexedOrderedMap& other) {
        Base::operator=(other);
        reindex();
        return *this;
    }
    IndexedOrderedMap& operator=(IndexedOrderedMap&& other) noexcept {
        Base::operator=(std::move(other));
        m_index = std::move(other.m_index);
        return *this;
    }

    template <class K>
    std::pair<iterator, bool> emplace(K&& key, T&& t) {
        const std::string_view view(key);
        const auto pos = position(view);
        if (pos != JsonKeyIndex::kEmpty) return {this->begin() + pos, false};
        Container::emplace_back(std::forward<K>(key), std::forward<T>(t));
        noteAppended();
        return {std::prev(this->end()), true};
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    const T& operator[](K&& key) const {
        return at(std::forward<K>(key));
    }

    template <class K>
    T& at(const K& key) {
        const auto pos = position(std::string_view(key));
        if (pos == JsonKeyIndex::kEmpty) throw std::out_of_range("key not found");
        return (this->begin() + pos)->second;
    }
    template <class K>
    const T& at(const K& key) const {
        const auto pos = position(std::string_view(key));
        if (pos == JsonKeyIndex::kEmpty) throw std::out_of_range("key not found");
        return (this->begin() + pos)->second;
    }

    template <class K>
    size_type count(const K& key) const {
        return position(std::string_view(key)) == JsonKeyIndex::kEmpty ? 0 : 1;
    }

    template <class K>
    iterator find(const K& key) {
        const auto pos = position(std::string_view(key));
        return pos == JsonKeyIndex::kEmpty ? this->end() : this->begin() + pos;
    }
    template <class K>
    const_iterator find(const K& key) const {
        const auto pos = position(std::string_view(key));
        return pos == JsonKeyIndex::kEmpty ? this->end() : this->begin() + pos;
    }

    template <class K>
    size_type erase(const K& key) {
        auto it = find(key);
        if (it == this->end()) return 0;
        erase(it);
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        const auto offset = first - this->begin();
        Base::erase(first, last);
        reindex();
        return this->begin() + offset;
    }

    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, T(value.second)); }
    template <typename InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }

    void clear() noexcept {
        Container::clear();
        m_index.reset();
    }

private:
    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Lookups never change the map, so any number of threads may read one
    // value at once: the index is kept current by every change instead. A
    // map changed behind our back (through the vector's own members) is
    // searched linearly until its next change here.
    std::uint32_t position(std::string_view key) const {
        const std::size_t n = this->size();
        if (!m_index || m_index->count != n) {
            for (std::size_t i = 0; i < n; ++i) {
                if (std::string_view((this->begin() + i)->first) == key) return std::uint32_t(i);
            }
            return JsonKeyIndex::kEmpty;
        }
        const auto& table = m_index->table;
        const std::size_t mask = table.size() - 1;
        for (std::size_t s = hashOf(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t p = table[s];
            if (p == JsonKeyIndex::kEmpty) return p;
            if (std::string_view((this->begin() + p)->first) == key) return p;
        }
    }

    void reindex() {
        if (this->size() < kIndexFrom) {
            m_index.reset();
        } else {
            rebuild(this->size() * 2);
        }
    }

    void rebuild(std::size_t want) {
        std::size_t cap = 32;
        while (cap < want * 2) cap <<= 1;
        auto index = std::make_unique<JsonKeyIndex>();
        index->table.assign(cap, JsonKeyIndex::kEmpty);
        m_index = std::move(index);
        for (std::size_t i = 0; i < this->size(); ++i) insertSlot(std::uint32_t(i));
    }

    void insertSlot(std::uint32_t pos) {
        auto& table = m_index->table;
        const std::size_t mask = table.size() - 1;
        std::size_t s = hashOf(std::string_view((this->begin() + pos)->first)) & mask;
        while (table[s] != JsonKeyIndex::kEmpty) s = (s + 1) & mask;
        table[s] = pos;
        ++m_index->count;
    }

    void noteAppended() {
        if (this->size() < kIndexFrom) return;
        if (!m_index || m_index->count + 1 != this->size() || (m_index->count + 1) * 2 > m_index->table.size()) {
            rebuild(this->size() * 2);
        } else {
            insertSlot(std::uint32_t(this->size() - 1));
        }
    }

    std::unique_ptr<JsonKeyIndex> m_index;
};

}  // namespace detail

using Json = nlohmann::basic_json<detail::IndexedOrderedMap>;

// Nesting deeper than this is refused when parsing outside input: nlohmann
// parses very deep input but overflows the stack copying or dumping it.
constexpr int kJsonMaxDepth = 256;

// Raised for text that is not JSON, too deep, or holds a number out of range.
class JsonFormatError : public FormatError {
public:
    using FormatError::FormatError;
};

Json parseJson(std::string_view text, int maxDepth = kJsonMaxDepth);
Json parseJson(const QByteArray& text, int maxDepth = kJsonMaxDepth);
Json parseJson(const QString& text, int maxDepth = kJsonMaxDepth);
// parseJson's result and failures, read faster where the text is of the
// common shape (strings copied in runs, integers of up to 18 digits).
Json parseJsonQuickly(std::string_view text, int maxDepth = kJsonMaxDepth);
// The quick reading alone: none where it leaves the text to parseJson.
std::optional<Json> readJsonQuickly(std::string_view text, int maxDepth = kJsonMaxDepth);

// The depth of the deepest array/object nesting in `text`, scanning strings
// correctly; stops early once `limit` is exceeded.
int jsonNestingDepth(std::string_view text, int limit);

// Whether containers nest deeper than `limit` (the top container is level 1),
// measured without recursion so a value too deep to copy is measured safely.
bool jsonNestsDeeperThan(const Json& root, int limit);

// Serialise as the system's JSON encoder does: compact (indent < 0) or with
// `indent` spaces, "/" unescaped, non-ASCII written as itself, control
// characters as \u00xx, doubles in their shortest form (1e-7, 276.0), and
// invalid UTF-8 replaced rather than thrown.
std::string dumpJson(const Json& value, int indent = -1);
QByteArray dumpJsonBytes(const Json& value, int indent = -1);
QString dumpJsonString(const Json& value, int indent = -1);

// The shortest text of a double as the system prints numbers: "1.0", "0.1",
// "1e-7", "1e+21", "NaN", "Infinity".
std::string formatDouble(double value);

// Strings as they are, integers in decimal, floats by formatDouble, booleans
// as words, null as "", objects and arrays as compact JSON.
QString jsonTextForm(const Json& value);

inline QString jsonToQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string qStringToJson(const QString& s) { return s.toStdString(); }

}  // namespace kelto
