/*
 * Reads a stream event into a request to show a workspace surface, checking from the outside in:
 * event type and status, the nested result, the command's schema and operation, then its values.
 * The first check that fails ends the parse with no value, so a returned request has a known
 * surface and a non-empty step id.
 */
#include "app/ui/workspace_presentation_request.h"

#include <QStringList>

#include "engine/text.h"
#include "engine/json_read.h"

namespace kelto {

namespace {}  // namespace

std::optional<WorkspacePresentationRequest> WorkspacePresentationRequest::fromStream(const Json& event) {
    if (!event.is_object()) return std::nullopt;
    if (jsonread::textForm(event, "type") != QLatin1String("step_result")) return std::nullopt;
    if (jsonread::textForm(event, "status") != QLatin1String("success")) return std::nullopt;
    const Json* result = jsonread::object(event, "result");
    if (!result) return std::nullopt;
    const Json* command = jsonread::object(*result, "workspace_command");
    if (!command) return std::nullopt;
    if (jsonread::textForm(*command, "schema") != QLatin1String("kelto-workspace/command@1")) return std::nullopt;
    // The end test comes first, since the iterator can be dereferenced only when the key exists.
    auto operation = command->find("operation");
    if (operation == command->end() || *operation != "open") return std::nullopt;
    static const QStringList surfaces = {
        QStringLiteral("home"), QStringLiteral("design"),  QStringLiteral("artifacts"), QStringLiteral("files"),
        QStringLiteral("runs"), QStringLiteral("context"), QStringLiteral("browser")};
    // Trimming comes before the lookup, so " files " is accepted as "files"; the lookup is
    // case-sensitive, so "Files" is not.
    const QString surface = text::trimmed(jsonread::textForm(*command, "surface"));
    if (!surfaces.contains(surface)) return std::nullopt;
    const QString stepId = text::trimmed(jsonread::textForm(*command, "step_id"));
    if (stepId.isEmpty()) return std::nullopt;
    return WorkspacePresentationRequest{stepId, surface, text::trimmed(jsonread::textForm(*command, "path")),
                                        text::trimmed(jsonread::textForm(*command, "url"))};
}

}  // namespace kelto
