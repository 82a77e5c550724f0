#include "request_parser.h"

#include "strict_json.h"

#include <json-c/json.h>

#include <climits>
#include <new>

namespace kelto {

RequestParser::RequestParser()
    // One level more than the grammar check allows, so the check decides.
    : m_tokener(json_tokener_new_ex(kMaxJsonDepth + 1))
{
    if (!m_tokener)
        throw std::bad_alloc();
    json_tokener_set_flags(m_tokener, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
}

RequestParser::~RequestParser()
{
    json_tokener_free(m_tokener);
}

json_object *RequestParser::parse(const char *line, std::size_t size)
{
    if (size > INT_MAX || !isStrictJson(line, size))
        return nullptr;
    json_tokener_reset(m_tokener);
    json_object *value = json_tokener_parse_ex(m_tokener, line, static_cast<int>(size));
    if (json_tokener_get_error(m_tokener) != json_tokener_success) {
        json_object_put(value);
        return nullptr;
    }
    return value;
}

} // namespace kelto
