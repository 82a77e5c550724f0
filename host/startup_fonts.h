#pragma once

// Font work the first page needs, started on a worker as soon as the
// application exists: reading the system's fonts into Qt's font database,
// and working out which families stand in for the interface's families'
// missing characters. Qt keeps both in the database, shared by every thread
// and locked while in use, so the main thread later finds them ready
// instead of doing them while it builds the first page. (The font engines
// made on the worker stay with it: Qt keeps those per thread.)

#include <QFuture>

namespace kelto::startupfonts {

QFuture<void> prepare();

}  // namespace kelto::startupfonts
