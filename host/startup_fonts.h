#pragma once

// Font work the first page needs, started on a thread of its own as soon as
// the application exists: reading the system's fonts into Qt's font
// database, and working out which families stand in for the interface's
// families' missing characters. Qt keeps both in the database, shared by
// every thread and locked while in use, so the main thread later finds them
// ready instead of doing them while it builds the first page. The font
// engines and faces made on the way are the thread's own (Qt keeps those per
// thread); they go when it ends, which is why it is not a pooled worker (its
// faces alone were about 6 MB resident).

class QThread;

namespace kelto::startupfonts {

// The thread doing it: it deletes itself once finished, and the application
// waits for it before it quits.
QThread* prepare();

}  // namespace kelto::startupfonts
