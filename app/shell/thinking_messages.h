#pragma once

// Stored "thinking" rows of a transcript: which are fit to show again, and
// the prompt a row names.

#include <QString>

#include <optional>

namespace kelto {

// The first line starts "已思考" or "已处理" (trimmed) and the rest reads
// neither as internal trace text nor as an answer.
bool isSafeThinkingMessage(const QString& text);
// The task after "用户任务：", up to a " 完成 ·"-style status or the end.
std::optional<QString> promptTextFromThinkingMessage(const QString& text);

}  // namespace kelto
