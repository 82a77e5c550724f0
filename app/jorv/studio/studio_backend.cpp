/*
 * Gives the studio backend interface its out-of-line destructor, nothing more.
 */
#include "app/jorv/studio/studio_backend.h"

namespace kelto {

StudioBackend::~StudioBackend() = default;

}  // namespace kelto
