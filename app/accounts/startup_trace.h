#pragma once

#include <QString>

namespace kelto {

// Optional timing lines of the interface's start-up, written to standard
// error as {"event":"kelto_startup","stage":…,"elapsedMs":…,"epochMs":…}
// when KELTO_STARTUP_PROFILE is "1".
class StartupTrace {
public:
    // The first stage the interface marks.
    static constexpr const char* kEntryStage = "interface.entry";

    // Read once, at first use.
    static bool enabled();
    static void mark(const QString& stage);
};

}  // namespace kelto
