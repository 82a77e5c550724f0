#pragma once

namespace kelto::test {

// Gives what a finished test left to later event-loop turns (queued resumes,
// deferred deletes, children being reaped, timers about to fire) those turns
// after every test, so it ends before the process does. Both test mains
// call it.
void settleAfterEachTest();

}  // namespace kelto::test
