# Fetches the pinned SQLCipher amalgamation at configure time, checks the
# tarball's digest against the one committed beside this module before
# extracting anything, and asserts the versions inside it.
#
# Sets CRYPTSTORE_SQLCIPHER_DIR to a folder holding sqlite3.c, sqlite3.h and
# sqlite3ext.h.

# The shared fetch lives at the top of the repository; store/ also builds
# on its own (the sanitizer tree), so it is found relative to this file.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/KeltoPinnedNpmTarball.cmake")

set(CRYPTSTORE_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
  "Where the verified SQLCipher tarball and its extracted amalgamation are kept")
set(CRYPTSTORE_TARBALL_CACHE "" CACHE PATH
  "Optional folder with an already downloaded tarball (still digest-checked)")

function(_cryptstore_assert_versions dir pin_sqlite pin_cipher)
  file(READ "${dir}/VERSION.txt" version_txt)
  string(STRIP "${version_txt}" version_txt)
  if(NOT version_txt STREQUAL pin_sqlite)
    message(FATAL_ERROR "cryptstore: VERSION.txt says '${version_txt}', expected '${pin_sqlite}'")
  endif()
  file(STRINGS "${dir}/sqlite3.h" h REGEX "^#define SQLITE_VERSION +\"")
  if(NOT h MATCHES "\"${pin_sqlite}\"")
    message(FATAL_ERROR "cryptstore: sqlite3.h SQLITE_VERSION is '${h}', expected '${pin_sqlite}'")
  endif()
  file(STRINGS "${dir}/sqlite3.c" c REGEX "^#define CIPHER_VERSION_NUMBER ")
  if(NOT c MATCHES "^#define CIPHER_VERSION_NUMBER ${pin_cipher}$")
    message(FATAL_ERROR "cryptstore: sqlite3.c CIPHER_VERSION_NUMBER is '${c}', expected '${pin_cipher}'")
  endif()
endfunction()

function(cryptstore_fetch_sqlcipher pin_file)
  kelto_fetch_pinned_npm_tarball("${pin_file}" CS_PIN "${CRYPTSTORE_DEPS_DIR}" "${CRYPTSTORE_TARBALL_CACHE}")
  foreach(key sqlite_version cipher_version)
    if(NOT DEFINED CS_PIN_${key})
      message(FATAL_ERROR "cryptstore: ${pin_file} lacks '${key}'")
    endif()
  endforeach()
  set(tarball "${CS_PIN_TARBALL}")
  set(want "${CS_PIN_DIGEST}")
  # Extraction is keyed by the digest; a stamp marks a complete one.
  string(SUBSTRING "${want}" 0 16 short)
  set(dir "${CRYPTSTORE_DEPS_DIR}/sqlcipher-${CS_PIN_cipher_version}-${short}")
  set(stamp "${dir}/.extracted")
  if(NOT EXISTS "${stamp}")
    set(stage "${dir}.stage")
    file(REMOVE_RECURSE "${dir}" "${stage}")
    set(inner "package/deps/sqlcipher-amalgamation")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${stage}" TOUCH
      PATTERNS "${inner}/sqlite3.c" "${inner}/sqlite3.h" "${inner}/sqlite3ext.h"
               "${inner}/VERSION.txt")
    foreach(f sqlite3.c sqlite3.h sqlite3ext.h VERSION.txt)
      if(NOT EXISTS "${stage}/${inner}/${f}")
        message(FATAL_ERROR "cryptstore: ${CS_PIN_tarball} lacks ${f}")
      endif()
    endforeach()
    file(RENAME "${stage}/${inner}" "${dir}")
    file(REMOVE_RECURSE "${stage}")
    file(WRITE "${stamp}" "${want}\n")
  endif()
  _cryptstore_assert_versions("${dir}" "${CS_PIN_sqlite_version}" "${CS_PIN_cipher_version}")
  set(CRYPTSTORE_SQLCIPHER_DIR "${dir}" PARENT_SCOPE)
endfunction()
