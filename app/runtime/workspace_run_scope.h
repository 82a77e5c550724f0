#pragma once

// What the workspace endpoint needs to know of a run to check its host
// commands: which office contexts it carries and which authoring binding, if
// any. The run controller derives it from the run's inputs.

#include <QString>

#include <optional>

#include "engine/json.h"

namespace kelto {

// The binding of an extension authoring run ("leaseRef", "skillRoot").
struct ExtensionAuthoringBinding {
    QString leaseRef;
    QString skillRoot;

    Json toJson() const;  // {"leaseRef", "skillRoot"}
    // An object of exactly these two texts; nothing for any other value.
    static std::optional<ExtensionAuthoringBinding> fromJson(const Json& value);
    bool operator==(const ExtensionAuthoringBinding&) const = default;
};

// The binding of a Jorv authoring run ("appId", "contractRef").
struct JorvAuthoringBinding {
    QString appId;
    QString contractRef;

    Json toJson() const;  // {"appId", "contractRef"}
    // An object of exactly these two texts; nothing for any other value.
    static std::optional<JorvAuthoringBinding> fromJson(const Json& value);
    bool operator==(const JorvAuthoringBinding&) const = default;
};

struct WorkspaceRunScope {
    // The run carries one of the four office contexts (document, quick edit,
    // sheet analysis, slide redesign).
    bool officeRun = false;
    // Of them, the office document context.
    bool officeDocument = false;
    // An office document of format "pptx" with a "/ppt" prompt.
    bool slideRedesign = false;
    std::optional<ExtensionAuthoringBinding> extensionAuthoring;
    std::optional<JorvAuthoringBinding> jorvAuthoring;
};

}  // namespace kelto
