#pragma once

// The conversation list's small rules: when history loads behind the
// loader, when a position is worth a jump, the scrollbar's target for a
// progress, the centred column, the turn ruler's window and labels, and the
// runtime's status word.

#include <QList>
#include <QString>

#include "app/ui/chat_message.h"

namespace kelto {

constexpr int kHistoryLoaderMessages = 300;
constexpr qsizetype kHistoryLoaderCharacters = 240000;

// At least 300 messages, or 240,000 characters of text together.
bool needsHistoryLoader(const QList<ChatMessage>& messages);
bool scrollOffsetNeedsUpdate(double current, double target);
double stableScrollbarTargetForProgress(double stableExtent, double maxScrollExtent, double minScrollExtent,
                                        double progress);

namespace chatlist {

constexpr double kMaxColumn = 760;
constexpr int kRulerTicks = 16;
constexpr int kTurnLabelUnits = 60;

struct Column {
    double sidePadding = 0;
    double width = 0;
};
// 14 px gutters (22 roomy), at most 760 wide, centred.
Column columnFor(double width, bool roomy);
// The first tick shown of `count` turns around `current` (an index into them).
int rulerWindowStart(int current, int count);
// Trimmed, runs of white space as one space, 60 characters then "…".
QString turnLabel(const QString& text);
// "<index>\n<text>\n<attachment paths joined by |>" of the last user message;
// empty without one.
QString latestUserSignature(const QList<ChatMessage>& messages);
bool isUserMessage(const ChatMessage& message);
// The jump's first guess for a turn not built yet.
double proportionalJumpTarget(int messageIndex, int messageCount, double maxScrollExtent);

}  // namespace chatlist

// "Running" / "运行中" and the other words of the runtime's status.
QString runtimeStatusWord(const QString& status, bool english);

}  // namespace kelto
