#pragma once

// The streaming thinking text of a run: each "reasoning.delta" event extends
// or replaces it, and it never grows past a fixed tail.

#include <QString>

#include "engine/json.h"

namespace kelto {

inline constexpr qsizetype kReasoningPreviewUnits = 8000;

// The last 8,000 UTF-16 units; one fewer when the cut would leave a lone
// low surrogate at the front.
QString reasoningPreviewTail(const QString& text);

QString applyReasoningStreamEvent(const QString& current, const Json& event);

}  // namespace kelto
