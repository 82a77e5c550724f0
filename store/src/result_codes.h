#pragma once

namespace kelto {

// Result codes the program uses for its own refusals (SQLite's numbering).
inline constexpr int kCodeError = 1;     // SQLITE_ERROR
inline constexpr int kCodeNoMemory = 7;  // SQLITE_NOMEM
inline constexpr int kCodeIo = 10;       // SQLITE_IOERR
inline constexpr int kCodeCorrupt = 11;  // SQLITE_CORRUPT
inline constexpr int kCodeTooBig = 18;   // SQLITE_TOOBIG
inline constexpr int kCodeMisuse = 21;   // SQLITE_MISUSE

// The error name for an SQLite result code (primary or extended).
const char* errorNameForCode(int code);

}  // namespace kelto
