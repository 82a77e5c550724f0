// libFuzzer target for the request-line reader and what follows it: line
// splitting across arbitrary read sizes, the strict grammar check, json-c's
// parse, the reply encoder and the binding of request values.
//
// Input: the first byte sets the read size (1 to 256 bytes); the rest is the
// byte stream standard input would carry. Lines are limited to 512 bytes
// here so that the too-long path is reached often.

#include "json_writer.h"
#include "line_reader.h"
#include "request_parser.h"
#include "sql_values.h"
#include "strict_json.h"

#include <json-c/json.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kMaxLine = 512;

class MemorySource final : public kelto::ByteSource {
public:
    MemorySource(const char* data, std::size_t size, std::size_t chunk) : m_data(data), m_size(size), m_chunk(chunk) {}
    ssize_t read(char* into, std::size_t capacity) override {
        std::size_t n = std::min({capacity, m_chunk, m_size - m_at});
        std::memcpy(into, m_data + m_at, n);
        m_at += n;
        return static_cast<ssize_t>(n);
    }

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::size_t m_at = 0;
};

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// The reader may only give up on input that really is unusable.
bool isUnusable(std::string_view rest) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return !rest.empty();
    return nl + 1 > kMaxLine || rest.substr(0, nl).find('\0') != std::string_view::npos;
}

void checkEncoding(kelto::RequestParser& parser, json_object* value) {
    // What we write is strict JSON that reads back to the same text.
    kelto::WipedBuffer first;
    kelto::json_out::value(first, value);
    require(kelto::isStrictJson(first.data(), first.size()));
    // As a request line: json-c needs the newline to end a bare number.
    first.append('\n');
    json_object* again = parser.parse(first.data(), first.size());
    first.truncate(first.size() - 1);
    require(again != nullptr || first.view() == "null");
    kelto::WipedBuffer second;
    kelto::json_out::value(second, again);
    require(first.view() == second.view());
    json_object_put(again);
}

void bindValues(json_object* request) {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        require(sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
        return opened;
    }();
    json_object* bindings = nullptr;
    if (!json_object_object_get_ex(request, "bindings", &bindings) || !json_object_is_type(bindings, json_type_array))
        return;
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(db, "SELECT ?1", -1, &statement, nullptr) == SQLITE_OK);
    for (std::size_t i = 0; i < json_object_array_length(bindings); ++i) {
        if (kelto::bindJsonValue(statement, 1, json_object_array_get_idx(bindings, i)) != SQLITE_OK) continue;
        require(sqlite3_step(statement) == SQLITE_ROW);
        kelto::WipedBuffer out;
        require(kelto::writeColumnValue(out, statement, 0, 1 << 20) == SQLITE_OK);
        require(kelto::isStrictJson(out.data(), out.size()));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    std::string_view input(bytes, size - 1);

    static kelto::RequestParser parser;
    kelto::LineReader reader(kMaxLine);
    require(reader.ready());
    MemorySource source(bytes, input.size(), chunk);
    std::size_t consumed = 0;
    for (;;) {
        kelto::LineReader::Status status = reader.next(source);
        if (status == kelto::LineReader::Status::End) {
            require(consumed == input.size());
            return 0;
        }
        if (status == kelto::LineReader::Status::Unusable) {
            require(isUnusable(input.substr(consumed)));
            reader.wipeAll();
            return 0;
        }
        std::string_view line = reader.line();
        require(!line.empty() && line.size() <= kMaxLine && line.back() == '\n');
        require(line.find('\0') == std::string_view::npos);
        require(input.substr(consumed, line.size()) == line);
        consumed += line.size();

        json_object* request = parser.parse(line.data(), line.size());
        if (request) {
            checkEncoding(parser, request);
            if (json_object_is_type(request, json_type_object)) bindValues(request);
            json_object_put(request);
        }
        reader.wipeLine();
        require(std::all_of(line.begin(), line.end(), [](char c) { return c == 0; }));
    }
}
