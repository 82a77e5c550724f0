#pragma once

// The in-app browser controller of a workspace, as the side panel frame
// holds it: made by the browser subsystem through a factory, owned by the
// panel and deleted with it.

#include <functional>
#include <memory>

namespace kelto {

class WorkspaceBrowserController {
public:
    virtual ~WorkspaceBrowserController() = default;
};

using WorkspaceBrowserControllerFactory = std::function<std::unique_ptr<WorkspaceBrowserController>()>;

}  // namespace kelto
