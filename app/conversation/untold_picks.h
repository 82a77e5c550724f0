#pragma once

// The picks of the composer's model and reasoning menus that are shown but
// not yet told to the shell. A menu tells its host only 300 ms after the
// last pick, so stepping through values costs one change; the shell flushes
// whatever still waits before it sends, so a message carries the pick.

#include <functional>

namespace kelto {

// One process-wide registry, touched only on the interface thread.
class UntoldPicks {
public:
    using Tell = std::function<void()>;

    // Registers the tell of `owner`; one already registered keeps its place
    // and its tell.
    static void add(const void* owner, Tell tell);
    static void remove(const void* owner);
    static bool contains(const void* owner);
    static int size();
};

// Runs every registered tell once, in the order they were registered. A tell
// may unregister itself or others; one removed while the others run (its
// menu gone, say) is skipped.
void deliverUntoldPicks();

}  // namespace kelto
