#pragma once

// Readable Chinese titles, details and short English operation labels for
// trace rows, and the one bilingual duration text.

#include <QString>

#include "app/ui/runtime_trace_item.h"

namespace kelto {

TraceDisplayCopy readableTraceCopy(const RuntimeTraceItem& item);
QString readableTraceTitle(const RuntimeTraceItem& item);
QString readableTraceDetail(const RuntimeTraceItem& item);
QString readableTraceOperation(const RuntimeTraceItem& item);
QString workspaceTraceTitle(const QString& title);
bool isInternalTraceItem(const RuntimeTraceItem& item);

// "1 分 15 秒" / "1m 15s"; negative counts as 0, hours drop the seconds.
QString formatElapsedDuration(qint64 seconds);

}  // namespace kelto
