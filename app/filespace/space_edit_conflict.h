#pragma once

#include "engine/failure.h"

namespace kelto {

// A digest-checked write found the file changed on disk; the caller keeps the
// user's work as a draft.
class SpaceEditConflict : public Failure {
public:
    SpaceEditConflict();
};

}  // namespace kelto
