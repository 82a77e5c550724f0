#pragma once

#include <QCoroTask>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/shell/interfaces/shell_neighbours.h"

namespace kelto {

struct EngineContext;

// The interface's start on the main engine: marks the trace, installs
// diagnostics capture, reads the preferences before the first frame and
// builds KeltoApp in the engine's root widget, whose shell gets the
// neighbours the composition hands in.
QCoro::Task<void> runInterfaceMain(EngineContext* context, ShellNeighbours neighbours = {});

// The preferences read before the first frame; none when reading failed
// (the shell reads them again itself).
QCoro::Task<std::optional<AppPreferences>> readPreferencesEarly();

}  // namespace kelto
