# Fetches the pinned lucide-static tarball at configure time, checks its digest
# against the pin committed beside the sources before extracting anything, and
# copies lucide.ttf and its code-point map into the build tree, where the
# interface loads the font at run time (<bin>/../share/kelto/fonts).
#
# Sets KELTO_LUCIDE_FONT_DIR.

include("${CMAKE_SOURCE_DIR}/cmake/KeltoPinnedNpmTarball.cmake")

set(KELTO_LUCIDE_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
  "Where the verified lucide-static tarball and its extracted font are kept")
set(KELTO_LUCIDE_TARBALL_CACHE "" CACHE PATH
  "Optional folder with an already downloaded lucide-static tarball (still digest-checked)")

function(kelto_fetch_lucide_font pin_file)
  kelto_fetch_pinned_npm_tarball("${pin_file}" LU_PIN "${KELTO_LUCIDE_DEPS_DIR}" "${KELTO_LUCIDE_TARBALL_CACHE}")
  set(tarball "${LU_PIN_TARBALL}")
  set(want "${LU_PIN_DIGEST}")

  # Extraction is keyed by the digest; a stamp marks a complete one.
  string(SUBSTRING "${want}" 0 16 short)
  set(dir "${KELTO_LUCIDE_DEPS_DIR}/lucide-${LU_PIN_version}-${short}")
  set(stamp "${dir}/.extracted")
  if(NOT EXISTS "${stamp}")
    set(stage "${dir}.stage")
    file(REMOVE_RECURSE "${dir}" "${stage}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${stage}" TOUCH
      PATTERNS "package/font/lucide.ttf" "package/font/codepoints.json" "package/LICENSE")
    foreach(f font/lucide.ttf font/codepoints.json LICENSE)
      if(NOT EXISTS "${stage}/package/${f}")
        message(FATAL_ERROR "lucide: ${LU_PIN_tarball} lacks ${f}")
      endif()
    endforeach()
    file(MAKE_DIRECTORY "${dir}")
    file(RENAME "${stage}/package/font/lucide.ttf" "${dir}/lucide.ttf")
    file(RENAME "${stage}/package/font/codepoints.json" "${dir}/codepoints.json")
    file(RENAME "${stage}/package/LICENSE" "${dir}/LICENSE")
    file(REMOVE_RECURSE "${stage}")
    file(WRITE "${stamp}" "${want}\n")
  endif()

  # The run-time location, beside bin/ and lib/.
  set(out "${CMAKE_BINARY_DIR}/share/kelto/fonts")
  file(MAKE_DIRECTORY "${out}")
  foreach(f lucide.ttf codepoints.json)
    file(COPY_FILE "${dir}/${f}" "${out}/${f}" ONLY_IF_DIFFERENT)
  endforeach()
  file(COPY_FILE "${dir}/LICENSE" "${out}/lucide-LICENSE" ONLY_IF_DIFFERENT)
  set(KELTO_LUCIDE_FONT_DIR "${out}" PARENT_SCOPE)
endfunction()
