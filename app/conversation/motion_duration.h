#pragma once

// Every animation of the conversation view takes its duration through this:
// none when the desktop asks for reduced motion.

namespace kelto {

int motionDurationFor(int milliseconds);

}  // namespace kelto
