#include "sql_policy.h"

#include <sqlite3.h>

namespace kelto {
namespace {

bool named(const char* name, const char* const* list) {
    if (!name) return false;
    for (; *list; ++list) {
        if (sqlite3_stricmp(name, *list) == 0) return true;
    }
    return false;
}

constexpr const char* kPragmasWithArgument[] = {"user_version", "table_info",       "index_list",
                                                "index_info",   "foreign_key_list", nullptr};
// data_version is read-only; FTS5 runs it inside every full-text query, which
// would fail without it.
constexpr const char* kPragmasBare[] = {"integrity_check", "cipher_integrity_check", "cipher_version", "data_version",
                                        nullptr};
// fts3_tokenizer hands out and accepts raw C pointers.
constexpr const char* kRefusedFunctions[] = {"load_extension", "sqlcipher_export", "readfile",
                                             "writefile",      "fts3_tokenizer",   nullptr};

}  // namespace

bool sqlPolicyAllows(int action, const char* arg1, const char* arg2) {
    switch (action) {
        case SQLITE_TRANSACTION:
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_SAVEPOINT: return false;
        case SQLITE_PRAGMA:
            // arg1 is the pragma's name, arg2 its argument or null.
            if (named(arg1, kPragmasWithArgument)) return true;
            return arg2 == nullptr && named(arg1, kPragmasBare);
        case SQLITE_FUNCTION:
            // arg2 is the function's name.
            return !named(arg2, kRefusedFunctions);
        default: return true;
    }
}

}  // namespace kelto
