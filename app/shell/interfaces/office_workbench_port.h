#pragma once

// The office workbench of the account's file space, as the shell's account
// switch and quit path drive it.

#include <QCoroTask>

namespace kelto {

class OfficeWorkbenchPort {
public:
    virtual ~OfficeWorkbenchPort() = default;

    // Stops automatic saving and pending timers; `resume` re-evaluates.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // The workspace's unsaved tabs written as recovery drafts; fails when
    // one cannot be written.
    virtual QCoro::Task<void> checkpointDirtyTabs() = 0;
    virtual void dispose() = 0;
};

}  // namespace kelto
