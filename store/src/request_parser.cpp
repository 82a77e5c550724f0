#include "request_parser.h"

#include "strict_json.h"

#include <json-c/json.h>
#include <json-c/printbuf.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <new>

namespace kelto {
namespace {

// A scratch buffer grown this far by a long line is given back afterwards.
constexpr int kKeptScratchBytes = 1 << 20;

json_tokener* newTokener() {
    // One level more than the grammar check allows, so the check decides.
    json_tokener* tokener = json_tokener_new_ex(kMaxJsonDepth + 1);
    if (tokener) json_tokener_set_flags(tokener, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
    return tokener;
}

}  // namespace

// json-c gathers every string and number of the input in the tokener's
// printbuf (`pb`, a field its public header still declares) before copying
// it into a value, and never clears it. So the buffer is grown up front to
// hold anything the line can put there (a reallocation would leave a copy
// behind in freed memory), and wiped after the parse.
RequestParser::RequestParser() : m_tokener(newTokener()) {
    if (!m_tokener) throw std::bad_alloc();
}

RequestParser::~RequestParser() { json_tokener_free(m_tokener); }

json_object* RequestParser::parse(const char* line, std::size_t size) {
    if (size >= INT_MAX || !isStrictJson(line, size)) return nullptr;
    printbuf* scratch = m_tokener->pb;
    // Gathered text is never longer than the line; one byte for the zero json-c adds.
    int reach = static_cast<int>(size) + 1;
    if (scratch->size < reach) {
        if (printbuf_memset(scratch, 0, 0, reach) < 0) throw std::bad_alloc();
        printbuf_reset(scratch);
    }
    json_tokener_reset(m_tokener);
    json_object* value = json_tokener_parse_ex(m_tokener, line, static_cast<int>(size));
    bool ok = json_tokener_get_error(m_tokener) == json_tokener_success;
    scratch = m_tokener->pb;
    OPENSSL_cleanse(scratch->buf, static_cast<std::size_t>(std::min(scratch->size, reach)));
    if (scratch->size > kKeptScratchBytes) {
        if (json_tokener* fresh = newTokener()) {
            json_tokener_free(m_tokener);
            m_tokener = fresh;
        }
    }
    if (!ok) {
        json_object_put(value);
        return nullptr;
    }
    return value;
}

std::string_view RequestParser::scratchForTesting() const {
    const printbuf* scratch = m_tokener->pb;
    return {scratch->buf, static_cast<std::size_t>(scratch->size)};
}

}  // namespace kelto
