/*
 * Gives each McpFailure the same tag, "mcp_failure", beside its sentence.
 */
#include "app/extensions/mcp_failure.h"

namespace kelto {

McpFailure::McpFailure(QString message) : Failure(QStringLiteral("mcp_failure"), std::move(message)) {}

}  // namespace kelto
