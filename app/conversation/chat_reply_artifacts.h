#pragma once

// The produced files offered under a completed reply: only those the reply
// itself names, checked again on disk, at most six.

#include <QList>

#include <optional>

#include "app/ui/chat_message.h"
#include "app/ui/runtime_artifact_item.h"
#include "app/ui/runtime_ui_state.h"

namespace kelto {

constexpr qsizetype kMaxReplyArtifacts = 6;

std::optional<QList<RuntimeArtifactItem>> chatArtifactsForCompletedReply(const QList<ChatMessage>& messages, bool busy,
                                                                         const RuntimeUiState& state);

// Whether `value` stands in `text` as a whole token (a final full stop allowed).
bool mentionsAsToken(const QString& text, const QString& value);

}  // namespace kelto
