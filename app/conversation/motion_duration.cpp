/*
 * Asks for the desktop setting on every call and caches nothing here.
 */
#include "app/conversation/motion_duration.h"

#include "app/ui/desktop_appearance.h"

namespace kelto {

int motionDurationFor(int milliseconds) { return desktopappearance::reduceMotion() ? 0 : milliseconds; }

}  // namespace kelto
