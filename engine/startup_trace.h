#pragma once

// The start-up timing lines both the host and the interface write to
// standard error when KELTO_STARTUP_PROFILE is "1":
// {"event":"kelto_startup","stage":…[,"elapsedMs":…],"epochMs":…}, times
// taken from the injectable clock.

#include <QString>

#include <optional>

namespace kelto::startuptrace {

// Reads the environment each time.
bool enabledNow();
// Writes one line whether or not tracing is on; callers check first.
void write(const QString& stage, std::optional<double> elapsedMs = std::nullopt);

}  // namespace kelto::startuptrace
