/*
 * Sorts SQLite result codes into the program's own error names, with STORAGE_SQL_ERROR for codes
 * that have no case.
 */
#include "result_codes.h"

namespace kelto {

const char* errorNameForCode(int code) {
    // The low byte of an extended code is its primary code: 266 & 0xff is 10.
    switch (code & 0xff) {
        case 5:  // BUSY
        case 6:  // LOCKED
            return "STORAGE_BUSY";
        case 10:  // IOERR
        case 13:  // FULL
        case 14:  // CANTOPEN
            return "STORAGE_IO_ERROR";
        case 11: return "STORAGE_CORRUPT";
        case 18: return "STORAGE_LIMIT";
        case 19: return "STORAGE_CONSTRAINT";
        case 23: return "STORAGE_SQL_DENIED";
        case 26: return "STORAGE_KEY_REJECTED";
        default: return "STORAGE_SQL_ERROR";
    }
}

}  // namespace kelto
