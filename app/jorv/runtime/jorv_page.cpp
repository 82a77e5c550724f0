/*
 * Reads a page's id, title and top-level nodes from the JSON it owns; each call to nodes() builds
 * new, independent JorvNode copies.
 */
#include "app/jorv/runtime/jorv_page.h"

#include "engine/json_read.h"

namespace kelto {

QString JorvPage::id() const { return jsonread::string(m_page, "id"); }
QString JorvPage::title() const { return jsonread::string(m_page, "title"); }

std::vector<JorvNode> JorvPage::nodes() const {
    std::vector<JorvNode> out;
    if (const Json* nodes = jsonread::array(m_page, "nodes")) {
        out.reserve(nodes->size());
        for (const auto& node : *nodes) out.emplace_back(node);
    }
    return out;
}

}  // namespace kelto
