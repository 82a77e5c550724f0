#pragma once

#include "engine/failure.h"

namespace kelto {

// A refused project file operation; its text is the message alone.
class CopilotFileOpsError : public Failure {
public:
    explicit CopilotFileOpsError(QString message);
};

}  // namespace kelto
