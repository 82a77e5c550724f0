#include "tools/kelto_tool_json.h"

#include <algorithm>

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
    if (jsonNestsDeeperThan(value, kJsonMaxDepth)) return {};
    return dumpJsonBytes(sorted(value));
}

}  // namespace kelto::tooljson
