#include "file_rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace kelto {

int renameNoReplace(const char* source, const char* destination) {
    // Linux; macOS would use renamex_np(RENAME_EXCL) here.
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return 0;
    return errno ? errno : EIO;
}

}  // namespace kelto
