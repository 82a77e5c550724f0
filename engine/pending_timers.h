#pragma once

#include <QtGlobal>

namespace kelto {

// The system clock's single-shot timers due within `withinMs` that have
// neither fired nor been cancelled (so a test can let them fire before it
// ends).
int pendingSystemSingleShots(qint64 withinMs);

}  // namespace kelto
