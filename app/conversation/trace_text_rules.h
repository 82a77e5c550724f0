#pragma once

// Pure classifiers of the texts a runtime streams: which are fit to show as a
// running turn's line or as a final answer, which report a failure, and how a
// failure and a finished turn read to the user.

#include <QString>

#include <optional>

#include "app/ui/runtime_trace_item.h"

namespace kelto {

bool looksLikeInternalTraceText(const QString& text);
bool isNaturalTraceText(const QString& text);
bool looksLikeOperationalProgressText(const QString& text);
bool looksLikeUserFacingAnswerText(const QString& text);

// A short status line for the runtime's own bookkeeping rows: the empty text
// hides the row, nullopt means no rule applies.
std::optional<QString> humanizedOperationalTraceText(const RuntimeTraceItem& item);
QString naturalTraceText(const RuntimeTraceItem& item);
// The same, for a caller that already has the row's humanized text.
QString naturalTraceText(const RuntimeTraceItem& item, const std::optional<QString>& humanized);

bool looksLikeQuotaFailureText(const QString& text);
bool looksLikeRuntimeFailureText(const QString& text);
QString userFacingRuntimeFailureText(const QString& text);

// "completed", "quota_exhausted", "cancelled", "interrupted", "waiting" or "failed".
QString runtimeTurnOutcome(const QString& status, const QString& text, const QString& failureCode = QString());

}  // namespace kelto
