#pragma once

// What the runtime remembers for a workspace and session, and how full the
// model's context is, read from a "memory_summary" event.

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

#include "engine/json.h"

namespace kelto {

struct RuntimeMemoryEntry {
    QString id;
    QString label = QStringLiteral("memory");
    QString value;
};

struct RuntimeContextUsage {
    qint64 windowTokens = 0;
    qint64 estimatedTokens = 0;
    double fraction = 0;  // 0…1
    QMap<QString, qint64> layers;

    static RuntimeContextUsage fromJson(const Json& context);
};

struct RuntimeMemorySummary {
    qint64 total = 0;
    qint64 sessionTotal = 0;
    QList<RuntimeMemoryEntry> recent;
    RuntimeContextUsage context;

    // None unless the event's type is "memory_summary".
    static std::optional<RuntimeMemorySummary> fromEvent(const Json& event);
};

// The context's share of the window: tokens when both counts are known,
// else its `percent` (a value above 1 read as a percentage).
double contextUsagePercent(const Json& context, qint64 estimatedTokens, qint64 windowTokens);

}  // namespace kelto
