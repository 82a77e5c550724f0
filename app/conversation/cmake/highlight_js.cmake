# Fetches the pinned highlight.js tarball at configure time, checks its digest
# against the pin before extracting anything, and copies the core and the
# language modules the interface uses into the build tree, where the
# highlighter loads them at run time (<bin>/../share/kelto/highlight).
#
# Sets KELTO_HIGHLIGHT_JS_DIR.

include("${CMAKE_SOURCE_DIR}/cmake/KeltoPinnedNpmTarball.cmake")

set(KELTO_HIGHLIGHT_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
  "Where the verified highlight.js tarball and its extracted modules are kept")
set(KELTO_HIGHLIGHT_TARBALL_CACHE "" CACHE PATH
  "Optional folder with an already downloaded highlight.js tarball (still digest-checked)")

function(kelto_fetch_highlight_js pin_file)
  set(modes bash c cpp css dart diff go xml java javascript json kotlin markdown objectivec php python ruby
      rust sql swift ini typescript yaml)
  kelto_fetch_pinned_npm_tarball("${pin_file}" HL_PIN "${KELTO_HIGHLIGHT_DEPS_DIR}" "${KELTO_HIGHLIGHT_TARBALL_CACHE}")
  set(want "${HL_PIN_DIGEST}")

  set(files lib/core.js LICENSE)
  foreach(mode IN LISTS modes)
    list(APPEND files "lib/languages/${mode}.js")
  endforeach()

  # Extraction is keyed by the digest; a stamp marks a complete one.
  string(SUBSTRING "${want}" 0 16 short)
  set(dir "${KELTO_HIGHLIGHT_DEPS_DIR}/highlight.js-${HL_PIN_version}-${short}")
  set(stamp "${dir}/.extracted")
  if(NOT EXISTS "${stamp}")
    set(stage "${dir}.stage")
    file(REMOVE_RECURSE "${dir}" "${stage}")
    set(patterns "")
    foreach(f IN LISTS files)
      list(APPEND patterns "package/${f}")
    endforeach()
    file(ARCHIVE_EXTRACT INPUT "${HL_PIN_TARBALL}" DESTINATION "${stage}" TOUCH PATTERNS ${patterns})
    foreach(f IN LISTS files)
      if(NOT EXISTS "${stage}/package/${f}")
        message(FATAL_ERROR "highlight.js: ${HL_PIN_tarball} lacks ${f}")
      endif()
    endforeach()
    file(MAKE_DIRECTORY "${dir}/languages")
    foreach(f IN LISTS files)
      string(REGEX REPLACE "^lib/" "" out "${f}")
      file(RENAME "${stage}/package/${f}" "${dir}/${out}")
    endforeach()
    file(REMOVE_RECURSE "${stage}")
    file(WRITE "${stamp}" "${want}\n")
  endif()

  # The run-time location, beside bin/ and lib/.
  set(out "${CMAKE_BINARY_DIR}/share/kelto/highlight")
  file(MAKE_DIRECTORY "${out}/languages")
  foreach(f IN LISTS files)
    string(REGEX REPLACE "^lib/" "" f "${f}")
    file(COPY_FILE "${dir}/${f}" "${out}/${f}" ONLY_IF_DIFFERENT)
  endforeach()
  set(KELTO_HIGHLIGHT_JS_DIR "${out}" PARENT_SCOPE)
endfunction()
