#pragma once

// One node of a validated Jorv app document. It keeps the node's compact JSON
// text (children included) and one decoded copy; every map or list it hands
// out is a fresh copy, so a node cannot be changed through its members.

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "engine/json.h"

namespace kelto {

class JorvNode {
public:
    // `node` must come from a validated document.
    explicit JorvNode(const Json& node);

    QString id() const;
    QString kind() const;
    QString label() const;
    QString action() const;
    QString target() const;
    // A mutable copy of the props object; an empty object when absent.
    Json props() const;
    std::vector<JorvNode> children() const;

    // The node as compact JSON text.
    const std::string& text() const { return m_text; }

private:
    QString stringMember(const char* key) const;

    std::string m_text;
    std::shared_ptr<const Json> m_decoded;
};

}  // namespace kelto
