/*
 * Converts the two authoring bindings to and from JSON. Reading goes through one strict helper
 * that yields both texts or nothing. The key names in each fromJson() and toJson() pair must stay
 * the same, because the router compares a command's echo with the toJson() result.
 */
#include "app/runtime/workspace_run_scope.h"

namespace kelto {

namespace {

// The two text members of an object that has no others.
std::optional<std::pair<QString, QString>> twoTexts(const Json& value, const char* first, const char* second) {
    // The size test is what refuses extra keys, since the lookups below would not notice them.
    if (!value.is_object() || value.size() != 2) return std::nullopt;
    const auto a = value.find(first);
    const auto b = value.find(second);
    // The end tests come first because an end iterator must not be dereferenced. Empty texts are
    // accepted.
    if (a == value.end() || b == value.end() || !a->is_string() || !b->is_string()) return std::nullopt;
    return std::pair{QString::fromStdString(a->get<std::string>()), QString::fromStdString(b->get<std::string>())};
}

}  // namespace

std::optional<ExtensionAuthoringBinding> ExtensionAuthoringBinding::fromJson(const Json& value) {
    auto texts = twoTexts(value, "leaseRef", "skillRoot");
    if (!texts) return std::nullopt;
    return ExtensionAuthoringBinding{texts->first, texts->second};
}

std::optional<JorvAuthoringBinding> JorvAuthoringBinding::fromJson(const Json& value) {
    auto texts = twoTexts(value, "appId", "contractRef");
    if (!texts) return std::nullopt;
    return JorvAuthoringBinding{texts->first, texts->second};
}

Json ExtensionAuthoringBinding::toJson() const {
    Json j = Json::object();
    j["leaseRef"] = qStringToJson(leaseRef);
    j["skillRoot"] = qStringToJson(skillRoot);
    return j;
}

Json JorvAuthoringBinding::toJson() const {
    Json j = Json::object();
    j["appId"] = qStringToJson(appId);
    j["contractRef"] = qStringToJson(contractRef);
    return j;
}

}  // namespace kelto
