#pragma once

#include <cstddef>
#include <string_view>

struct json_object;
struct json_tokener;

namespace kelto {

// Parses one request line with json-c after a strict grammar check.
class RequestParser {
public:
    RequestParser();
    ~RequestParser();
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    // The parsed value (owned by the caller, json_object_put), or nullptr when
    // the line is not JSON or is the JSON null. The tokener's own copy of
    // the line's strings and numbers (key digits among them) is wiped before
    // this returns.
    json_object* parse(const char* line, std::size_t size);

    // The tokener's whole scratch buffer, for tests that check the wipe.
    std::string_view scratchForTesting() const;

private:
    json_tokener* m_tokener;
};

}  // namespace kelto
