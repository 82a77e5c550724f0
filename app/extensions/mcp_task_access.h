#pragma once

#include <functional>

#include "app/extensions/mcp_configuration.h"

namespace kelto {

// The MCP configuration one task may use, and a test that tells whether the
// account and state it was loaded for are still current.
struct McpTaskAccess {
    McpConfiguration configuration = McpConfiguration::empty();
    std::function<bool()> current;

    // An empty `current` counts as always current.
    bool isCurrent() const { return !current || current(); }

    // A run without MCP: no connections, always current.
    static McpTaskAccess none() {
        return {McpConfiguration::empty(), [] { return true; }};
    }
};

}  // namespace kelto
