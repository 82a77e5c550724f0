/*
 * Works out the numbers and short texts the conversation list needs from its messages and
 * measurements: loader limits, scroll targets, column and ruler geometry, labels and status words.
 * Results depend on the arguments alone; only fixed patterns and tables are kept between calls.
 * What counts as a user turn for the signature is decided by isUserMessage.
 */
#include "app/conversation/chat_list_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "engine/text.h"

namespace kelto {

bool needsHistoryLoader(const QList<ChatMessage>& messages) {
    if (messages.size() >= kHistoryLoaderMessages) return true;
    qsizetype characters = 0;
    for (const ChatMessage& m : messages) {
        characters += m.text.size();
        if (characters >= kHistoryLoaderCharacters) return true;
    }
    return false;
}

bool scrollOffsetNeedsUpdate(double current, double target) { return std::abs(current - target) > 0.5; }

double stableScrollbarTargetForProgress(double stableExtent, double maxScrollExtent, double minScrollExtent,
                                        double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p <= 0) return minScrollExtent;
    if (p >= 1) return maxScrollExtent;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a stable extent of 1000 and real extents from 0 to 800, progress 0.5 gives
    // 500 and 0.9 is held at 800.
    return std::clamp(p * stableExtent, minScrollExtent, std::max(minScrollExtent, maxScrollExtent));
}

namespace chatlist {

Column columnFor(double width, bool roomy) {
    const double gutter = roomy ? 22 : 14;
    // Width 1000 gives padding 120 and column 760; width 400, not roomy, gives 14 and 372.
    return {std::max(gutter, (width - kMaxColumn) / 2), std::max(1.0, std::min(kMaxColumn, width - 2 * gutter))};
}

int rulerWindowStart(int current, int count) {
    if (count <= kRulerTicks) return 0;
    // Up to 8 ticks precede the current one, and the window stops at the last turn: of 40 turns,
    // current 20 starts at 12 and current 38 at 24.
    return std::clamp(current - 8, 0, count - kRulerTicks);
}

QString turnLabel(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    QString label = text::trimmed(text);
    label.replace(spaces, QStringLiteral(" "));
    if (label.size() <= kTurnLabelUnits) return label;
    return text::cutUtf16(label, kTurnLabelUnits) + QString::fromUtf8("…");
}

bool isUserMessage(const ChatMessage& message) {
    return message.kind == ChatMessageKind::user || message.author == QString::fromUtf8("你");
}

QString latestUserSignature(const QList<ChatMessage>& messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages[i];
        if (!isUserMessage(m)) continue;
        QStringList paths;
        for (const AttachmentItem& a : m.attachments) paths.append(a.path);
        // The index makes the same text sent again later a new signature.
        return QString::number(i) + QLatin1Char('\n') + m.text + QLatin1Char('\n') + paths.join(QLatin1Char('|'));
    }
    return {};
}

double proportionalJumpTarget(int messageIndex, int messageCount, double maxScrollExtent) {
    // The max avoids dividing by zero for a single message. Index 5 of 11 messages over an extent
    // of 2000 gives 1000.
    return double(messageIndex) / std::max(1, messageCount - 1) * maxScrollExtent;
}

}  // namespace chatlist

QString runtimeStatusWord(const QString& status, bool english) {
    const QString s = text::trimmed(status).toLower();
    struct Word {
        QStringList inputs;
        const char* en;
        const char* zh;
    };
    static const Word words[] = {
        {{QStringLiteral("running")}, "Running", "运行中"},
        {{QStringLiteral("ready"), QStringLiteral("idle"), QString()}, "Ready", "就绪"},
        {{QStringLiteral("light")}, "Light", "轻量"},
        {{QStringLiteral("completed"), QStringLiteral("complete")}, "Done", "已完成"},
        {{QStringLiteral("failed")}, "Failed", "失败"},
    };
    for (const Word& w : words) {
        if (w.inputs.contains(s)) return english ? QString::fromLatin1(w.en) : QString::fromUtf8(w.zh);
    }
    // An unknown status comes back as given, neither trimmed nor lower-cased.
    return status;
}

}  // namespace kelto
