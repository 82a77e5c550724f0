#pragma once

// The standard pages a design can start from or add.

#include "engine/json.h"

namespace kelto {

// Template key → page template {"title", "nodes"}, in the order offered.
// Node ids are "template_" + kind; `StudioDocument::addTemplate` renumbers
// them, so they never reach a document as they stand.
const Json& studioTemplates();

}  // namespace kelto
