#pragma once
// Titles of new projects, taken from the first prompt without asking a model,
// and the repair of the placeholder title older versions stored.
#include <QString>

#include "engine/json.h"

namespace kelto {

// At most 12 UTF-16 units, never empty ("新任务" when nothing usable remains).
QString localProjectTitleFromPrompt(const QString& prompt);
// "任务焦点" or "task focus", trimmed and in any case.
bool isLegacyFallbackProjectTitle(const QString& title);
// Rewrites placeholder titles in a decoded session_state.json object; answers
// how many it replaced.
int recoverLegacyTitlesInJson(Json& root);

}  // namespace kelto
