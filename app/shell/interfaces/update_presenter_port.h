#pragma once

// The update presenter as the sidebar's notification menu reads it: the
// phase and build label the shell's update work keeps current, and the
// updater view it opens.

#include <QString>

namespace kelto {

enum class ExperimentUpdatePhase { checking, available, downloading, verifying, ready, complete, failed };

class UpdatePresenterPort {
public:
    virtual ~UpdatePresenterPort() = default;

    virtual ExperimentUpdatePhase phase() const = 0;
    virtual QString buildLabel() const = 0;
    virtual void openExperimentUpdater() = 0;
};

}  // namespace kelto
