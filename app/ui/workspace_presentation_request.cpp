#include "app/ui/workspace_presentation_request.h"

#include <QStringList>

#include "engine/text.h"

namespace kelto {

namespace {

// Missing and null read as "".
QString textAt(const Json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? QString() : jsonTextForm(*it);
}

const Json* mapAt(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

std::optional<WorkspacePresentationRequest> WorkspacePresentationRequest::fromStream(const Json& event) {
    if (!event.is_object()) return std::nullopt;
    if (textAt(event, "type") != QLatin1String("step_result")) return std::nullopt;
    if (textAt(event, "status") != QLatin1String("success")) return std::nullopt;
    const Json* result = mapAt(event, "result");
    if (!result) return std::nullopt;
    const Json* command = mapAt(*result, "workspace_command");
    if (!command) return std::nullopt;
    if (textAt(*command, "schema") != QLatin1String("kelto-workspace/command@1")) return std::nullopt;
    auto operation = command->find("operation");
    if (operation == command->end() || *operation != "open") return std::nullopt;
    static const QStringList surfaces = {
        QStringLiteral("home"), QStringLiteral("design"),  QStringLiteral("artifacts"), QStringLiteral("files"),
        QStringLiteral("runs"), QStringLiteral("context"), QStringLiteral("browser")};
    const QString surface = text::trimmed(textAt(*command, "surface"));
    if (!surfaces.contains(surface)) return std::nullopt;
    const QString stepId = text::trimmed(textAt(*command, "step_id"));
    if (stepId.isEmpty()) return std::nullopt;
    return WorkspacePresentationRequest{stepId, surface, text::trimmed(textAt(*command, "path")),
                                        text::trimmed(textAt(*command, "url"))};
}

}  // namespace kelto
