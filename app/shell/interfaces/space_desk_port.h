#pragma once

// The open documents of the file space, as far as the shell's lifecycle and
// quit path reach them.

#include <functional>

#include <QCoroTask>

namespace kelto {

class SpaceDeskPort {
public:
    virtual ~SpaceDeskPort() = default;

    // Asked before the desk reads the office selection.
    virtual void setSelectionGate(std::function<bool()> gate) = 0;
    virtual void setChangedHandler(std::function<void()> handler) = 0;
    // Writes unsaved text documents as recovery drafts; fails when one
    // cannot be written.
    virtual QCoro::Task<void> checkpointTextDrafts() = 0;
    virtual void dispose() = 0;
};

}  // namespace kelto
