#pragma once

// Token and usage figures of the context meter and of a run's result.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/ui/attachment_item.h"
#include "app/ui/chat_message.h"
#include "app/ui/runtime_ui_state.h"
#include "engine/json.h"

namespace kelto {

QString contextUsageText(qint64 estimatedTokens, ContextUsageSource source, qint64 windowTokens, double progress);
QString contextPercentLabel(double progress);
QString formatTokenWindow(qint64 tokens);
QString formatTokenCount(qint64 tokens);

// used ÷ limit when both are positive, else the map's "percent" (a figure
// above 1 read as a percentage); 0..1.
double percentFromUsageMap(const Json& usage, qint64 used, qint64 limit);
// The first key whose value yields an integer; 0 when none does.
qint64 tokenCountFromUsageMap(const Json& usage, const QStringList& keys);

extern const QStringList kPromptTokenKeys;
extern const QStringList kCompletionTokenKeys;
extern const QStringList kTotalTokenKeys;

// The first positive figure under `keys`, looking into the usual nested
// usage maps down to three levels.
qint64 invocationTokenValue(const Json& invocation, const QStringList& keys, int depth = 0);
// `invocations` is a run result's "model_invocations" list.
qint64 peakPromptTokensFromInvocations(const Json& invocations);
qint64 totalTurnTokensFromInvocations(const Json& invocations);
qint64 totalTurnTokensFromResult(const Json& result);
std::optional<QString> lastModelFromInvocations(const Json& invocations);

// The local context estimate shown while the user types.
qint64 estimateRealtimeMessageTokens(const QList<ChatMessage>& messages,
                                     const QList<AttachmentItem>& composerAttachments, const QString& composerText);

}  // namespace kelto
