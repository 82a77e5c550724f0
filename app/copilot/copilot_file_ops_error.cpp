/*
 * Builds the failure from a fixed tag and the caller's message.
 */
#include "app/copilot/copilot_file_ops_error.h"

namespace kelto {

CopilotFileOpsError::CopilotFileOpsError(QString message)
    : Failure(QStringLiteral("copilot_file_ops"), std::move(message)) {}

}  // namespace kelto
