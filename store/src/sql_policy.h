#pragma once

namespace kelto {

// The fixed policy for client SQL, as an SQLite authorizer decision: true
// when the action with its two leading arguments may go ahead.
bool sqlPolicyAllows(int action, const char* arg1, const char* arg2);

}  // namespace kelto
