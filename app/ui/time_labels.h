#pragma once

// Short labels for times and model identifiers (sidebar rows, message
// cards, the model menu). The language follows the interface's; no locale.

#include <QString>

#include <optional>
#include <utility>

#include "engine/date_time.h"

namespace kelto {

// The age of `time` against Clock::current(): "刚刚", "5分钟", "3h", "2mo"…
QString formatSidebarRelativeTime(const DateTime& time);
// A stored project time label ("3 小时", "5m") in the interface language.
QString localizedProjectTimeLabel(const QString& label);
// "03-07 09:05" in the current year, "2024-12-31 23:59" in any other; local time.
QString formatMessageDateTime(const DateTime& time);
// (display label, vendor label): "deepseek-chat" → ("Chat", "DeepSeek").
std::pair<QString, std::optional<QString>> splitModelName(const QString& model);

}  // namespace kelto
