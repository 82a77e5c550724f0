#pragma once

// A workspace step's request to show a surface of the workspace panel,
// carried by a successful "step_result" event.

#include <QString>

#include <optional>

#include "engine/json.h"

namespace kelto {

struct WorkspacePresentationRequest {
    QString stepId;   // never empty
    QString surface;  // one of the seven surface names
    QString path;
    QString url;

    static std::optional<WorkspacePresentationRequest> fromStream(const Json& event);

    friend bool operator==(const WorkspacePresentationRequest&, const WorkspacePresentationRequest&) = default;
};

}  // namespace kelto
