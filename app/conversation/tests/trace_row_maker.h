#pragma once

// One tool line of a run's trace for the prompt views' tests.

#include <QString>

#include "app/ui/runtime_trace_item.h"

namespace kelto::test {

inline RuntimeTraceItem traceRow(const QString& id, const QString& title, const QString& status) {
    RuntimeTraceItem t;
    t.id = id;
    t.kind = QStringLiteral("tool");
    t.title = title;
    t.detail = title;
    t.status = status;
    return t;
}

}  // namespace kelto::test
