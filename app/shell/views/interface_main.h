#pragma once

#include <QCoroTask>

#include <optional>

#include "app/accounts/app_preferences.h"

namespace kelto {

struct EngineContext;

// The interface's start on the main engine: marks the trace, installs
// diagnostics capture, reads the preferences before the first frame and
// builds KeltoApp in the engine's root widget.
QCoro::Task<void> runInterfaceMain(EngineContext* context);

// The preferences read before the first frame; none when reading failed
// (the shell reads them again itself).
QCoro::Task<std::optional<AppPreferences>> readPreferencesEarly();

}  // namespace kelto
