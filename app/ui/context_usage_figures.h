#pragma once

// What the context usage block shows: the fill, the layers that fill the
// window, the bar's segments, and the plan windows' reset times.

#include <QColor>
#include <QList>
#include <QString>

#include "app/ui/plan_usage.h"
#include "app/ui/runtime_ui_state.h"
#include "engine/json.h"

namespace kelto {

struct ContextUsageLayer {
    QString key;  // "chat", "mem", "task", "sys" or "other"
    qint64 tokens = 0;
    friend bool operator==(const ContextUsageLayer&, const ContextUsageLayer&) = default;
};

struct UsageSegment {
    double fraction = 0;  // of the bar's width
    QColor color;
    friend bool operator==(const UsageSegment&, const UsageSegment&) = default;
};

struct ContextUsageFigures {
    double progress = 0;  // clamped to 0..1, 0 when not finite
    bool danger = false;
    bool hasUsage = false;
    QList<ContextUsageLayer> layers;  // largest first, "other" last
    QList<UsageSegment> segments;

    // `breakdown` is `RuntimeUiState::contextLayers`; anything may be in it.
    static ContextUsageFigures compute(double progress, qint64 used, qint64 window, const Json& breakdown);
};

// 对话 / Conversation, 记忆 / Memory, 任务 / Task, 系统 / System, 其他 / Other.
QString contextUsageLayerLabel(const QString& key);
// In the active palette.
QColor contextUsageLayerColor(const QString& key);
// "实时估算", "记忆估算", "最近请求" or "".
QString contextUsageSourceLabel(ContextUsageSource source);
// "还可用 <free>" / "<free> left", then " · <source>" when there is one.
QString contextUsageDetailLine(qint64 used, qint64 window, ContextUsageSource source);

bool usageIsDanger(double progress);
// "今天 14:05", "明天 09:00", "周三 18:30", "03-28 08:00" / "Resets 3/28 08:00"…
// against Clock::current(); an unparseable text comes back trimmed.
QString formatQuotaResetAt(const QString& raw);
// The reset text of a plan window row, "" without a reset time.
QString planUsageResetText(const PlanUsageWindow& window);

}  // namespace kelto
