#pragma once

// Whether the window shows the workbench or only the sign-in overlay, and how
// the overlay looks meanwhile. The overlay is always in the stack; it hides
// exactly while the workbench shows.

namespace kelto {

struct ShellGateInputs {
    bool hasAccount = false;
    bool switching = false;
    bool lastSwitchFailed = false;
    bool startupReady = false;
    bool startupBusy = false;
    bool sessionValid = false;
};

struct ShellGate {
    bool workbenchShown = false;
    bool overlayReady = false;
    bool overlayBusy = false;

    static ShellGate of(const ShellGateInputs& in) {
        ShellGate g;
        // A switch removes the workbench even when the same account stays.
        g.workbenchShown = in.hasAccount && !in.switching && !in.lastSwitchFailed && in.startupReady && in.sessionValid;
        g.overlayReady = in.startupReady && !in.switching;
        g.overlayBusy = in.startupBusy || in.switching;
        return g;
    }
};

}  // namespace kelto
