/*
 * Gives the start-up calls empty bodies, so they have no effect.
 */
#include "app/shell/startup_hooks.h"

namespace kelto::startuphooks {

void installDesktopDiagnostics() {}
void registerJorvLicenses() {}

}  // namespace kelto::startuphooks
