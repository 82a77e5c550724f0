/*
 * Answers reads of one node from a decoded tree that is shared and const, so copying a JorvNode
 * copies its text but not the tree.
 */
#include "app/jorv/runtime/jorv_node.h"

#include "engine/json_read.h"

namespace kelto {

// Both forms are made up front from the same value, so they agree for the node's lifetime.
JorvNode::JorvNode(const Json& node) : m_text(dumpJson(node)), m_decoded(std::make_shared<const Json>(node)) {}

QString JorvNode::stringMember(const char* key) const { return jsonread::string(*m_decoded, key); }

QString JorvNode::id() const { return stringMember("id"); }
QString JorvNode::kind() const { return stringMember("kind"); }
QString JorvNode::label() const { return stringMember("label"); }
QString JorvNode::action() const { return stringMember("action"); }
QString JorvNode::target() const { return stringMember("target"); }

Json JorvNode::props() const {
    const Json* props = jsonread::object(*m_decoded, "props");
    return props ? *props : Json::object();
}

// Each child copies its own subtree and stays valid after this node is gone.
std::vector<JorvNode> JorvNode::children() const {
    std::vector<JorvNode> out;
    if (const Json* children = jsonread::array(*m_decoded, "children")) {
        out.reserve(children->size());
        for (const auto& child : *children) out.emplace_back(child);
    }
    return out;
}

}  // namespace kelto
