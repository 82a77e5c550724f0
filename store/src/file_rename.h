#pragma once

namespace kelto {

// Renames source to destination (both relative to the current directory)
// only when destination does not exist, atomically. Returns 0 or an errno
// value (EEXIST when the destination exists).
int renameNoReplace(const char* source, const char* destination);

}  // namespace kelto
