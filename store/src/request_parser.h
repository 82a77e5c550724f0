#pragma once

#include <cstddef>

struct json_object;
struct json_tokener;

namespace kelto {

// Parses one request line with json-c after a strict grammar check.
class RequestParser {
public:
    RequestParser();
    ~RequestParser();
    RequestParser(const RequestParser &) = delete;
    RequestParser &operator=(const RequestParser &) = delete;

    // The parsed value (owned by the caller, json_object_put), or nullptr when
    // the line is not JSON or is the JSON null.
    json_object *parse(const char *line, std::size_t size);

private:
    json_tokener *m_tokener;
};

} // namespace kelto
