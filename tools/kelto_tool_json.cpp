/*
 * Turns JSON values into compact text with a fixed key order and writes them as lines to a file
 * descriptor. writeLine calls encode, which checks the depth and then dumps the copy that sorted
 * makes.
 */
#include "tools/kelto_tool_json.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kelto::tooljson {

Json sorted(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(sorted(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
    // Byte order of UTF-8 is code point order.
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    Json out = Json::object();
    for (const std::string* key : keys) out[*key] = sorted(value.at(*key));
    return out;
}

QByteArray encode(const Json& value) {
    // Checked before sorted, which recurses once per nesting level, so the limit also bounds its
    // use of the stack.
    if (jsonNestsDeeperThan(value, kJsonMaxDepth)) return {};
    return dumpJsonBytes(sorted(value));
}

void writeLine(const Json& value, int fd) {
    QByteArray bytes = encode(value);
    if (bytes.isEmpty()) return;
    bytes.append('\n');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write wrote nothing and is tried again; a short write only moves done on.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

}  // namespace kelto::tooljson
