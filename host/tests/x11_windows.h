#pragma once
// What the X server shows, as a user would see it, for tests that start real
// programs on the shared server.

#include <QString>

namespace kelto::test {

// Whether the X server shows a viewable window titled `title` of the
// process `pid`: other tests start their own copies on the same server.
bool showsWindowOf(qint64 pid, const QString& title);

}  // namespace kelto::test
