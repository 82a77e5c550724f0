/*
 * Builds the runtime state the interface shows for one conversation. A new conversation starts
 * from initial(), and later changes go through copyWith, which leaves its source untouched and
 * returns an altered copy. A graph event's map is first turned into a summary, which a change can
 * then carry into the state.
 */
#include "app/ui/runtime_ui_state.h"

#include <algorithm>
#include <cmath>

#include "app/ui/string_table.h"
#include "engine/json_read.h"

namespace kelto {

RuntimeGraphSummary RuntimeGraphSummary::fromJson(const Json& map) {
    RuntimeGraphSummary out;
    if (const Json* reasons = jsonread::array(map, "loopExitReasons")) {
        // Entries that are not objects are skipped, while an object without a usable count still
        // gets a row, with count 0.
        for (const auto& item : *reasons) {
            if (!item.is_object()) continue;
            out.loopExitReasons.append(
                {jsonread::string(item, "reason"), jsonread::optIntOrWholeFloat(item, "count").value_or(0)});
        }
    }
    out.statePath = jsonread::string(map, "statePath");
    out.warnings = jsonread::stringList(map, "warnings");
    out.planDagIssueCount = jsonread::optIntOrWholeFloat(map, "planDagIssueCount").value_or(0);
    out.subtaskTransitionCount = jsonread::optIntOrWholeFloat(map, "subtaskTransitionCount").value_or(0);
    return out;
}

RuntimeUiState RuntimeUiState::initial(const QString& defaultWorkspaceRoot) {
    RuntimeUiState state;
    if (S::isEn()) state.taskSummary = QStringLiteral("Idle");
    state.workspaceRoot = defaultWorkspaceRoot;
    return state;
}

double RuntimeUiState::contextProgress() const {
    // Requiring both figures to be positive also rules out a division by zero. 8,000 of 32,000
    // tokens gives 0.25, and 40,000 of 32,000 is capped at 1.0.
    if (contextEstimatedTokens > 0 && contextWindowTokens > 0) {
        return std::clamp(double(contextEstimatedTokens) / double(contextWindowTokens), 0.0, 1.0);
    }
    // NaN would pass through std::clamp unchanged, because its comparisons with the bounds are all
    // false.
    if (!std::isfinite(storedContextProgress)) return 0.0;
    return std::clamp(storedContextProgress, 0.0, 1.0);
}

RuntimeUiState RuntimeUiState::copyWith(const Changes& c) const {
    RuntimeUiState s = *this;
    if (c.route) s.route = *c.route;
    if (c.taskSummary) s.taskSummary = *c.taskSummary;
    if (c.contextSummary) s.contextSummary = *c.contextSummary;
    // This sets only the stored fill, so contextProgress() ignores it while both token figures are
    // positive.
    if (c.contextProgress) s.storedContextProgress = *c.contextProgress;
    if (c.contextWindowTokens) s.contextWindowTokens = *c.contextWindowTokens;
    if (c.contextEstimatedTokens) s.contextEstimatedTokens = *c.contextEstimatedTokens;
    if (c.contextUsageSource) s.contextUsageSource = *c.contextUsageSource;
    if (c.contextLayers) s.contextLayers = *c.contextLayers;
    if (c.usageSummary) s.usageSummary = *c.usageSummary;
    // The field is itself optional, so without the check an absent change would erase the known
    // value.
    if (c.planUsage) s.planUsage = c.planUsage;
    if (c.turnTokenSummary) s.turnTokenSummary = *c.turnTokenSummary;
    if (c.workspaceRoot) s.workspaceRoot = *c.workspaceRoot;
    if (c.runtimeModel) s.runtimeModel = *c.runtimeModel;
    if (c.status) s.status = *c.status;
    if (c.trace) s.trace = *c.trace;
    if (c.artifacts) s.artifacts = *c.artifacts;
    if (c.artifactDir) s.artifactDir = *c.artifactDir;
    if (c.runtimeGraphSummary) s.runtimeGraphSummary = c.runtimeGraphSummary;
    return s;
}

}  // namespace kelto
