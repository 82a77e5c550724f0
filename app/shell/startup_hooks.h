#pragma once

// What the interface's entry point calls of subsystems that are built later.
// Each is a named hook that its subsystem fills when it lands; until then
// they do nothing.

namespace kelto::startuphooks {

// Installs the capture of interface errors (desktop diagnostics).
void installDesktopDiagnostics();
// Registers the attribution notices of the Jorv runtime.
void registerJorvLicenses();

}  // namespace kelto::startuphooks
