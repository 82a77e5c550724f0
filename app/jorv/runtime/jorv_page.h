#pragma once

// One page of a validated Jorv app document, holding its own decoded copy.

#include <QString>

#include <vector>

#include "app/jorv/runtime/jorv_node.h"
#include "engine/json.h"

namespace kelto {

class JorvPage {
public:
    // `page` must come from a validated document.
    explicit JorvPage(Json page) : m_page(std::move(page)) {}

    QString id() const;
    QString title() const;
    // The page's top-level nodes.
    std::vector<JorvNode> nodes() const;

private:
    Json m_page;
};

}  // namespace kelto
