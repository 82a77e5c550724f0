# Helpers that give every library and test of ours the same flags, precompiled
# headers and test discovery.

set(KELTO_PCH_CORE <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
    <QtCore/QObject> <QtCore/QPointer> <memory> <functional> <optional> <string> <vector>)
set(KELTO_PCH_WIDGETS ${KELTO_PCH_CORE} <QtGui/QColor> <QtGui/QPainter> <QtWidgets/QWidget>)
set(KELTO_PCH_TEST <gtest/gtest.h> <engine/testing/qt_printers.h>)

# One precompiled header per kind (libraries and tests, with or without widgets),
# built once by a holder target and reused by every target of that kind: a
# header per target cost about 150 MB each. Libraries and executables get
# different code-model flags (-fPIC, -fPIE), so each kind has its own holder.
set(_kelto_pch_dir ${CMAKE_BINARY_DIR}/pch)
file(WRITE ${_kelto_pch_dir}/holder.cpp.in "// Only here to carry a precompiled header.\n")
configure_file(${_kelto_pch_dir}/holder.cpp.in ${_kelto_pch_dir}/holder.cpp COPYONLY)
file(WRITE ${_kelto_pch_dir}/holder_main.cpp.in "int main() { return 0; }\n")
configure_file(${_kelto_pch_dir}/holder_main.cpp.in ${_kelto_pch_dir}/holder_main.cpp COPYONLY)

add_library(kelto_pch_core STATIC EXCLUDE_FROM_ALL ${_kelto_pch_dir}/holder.cpp)
target_link_libraries(kelto_pch_core PRIVATE Qt6::Core kelto_warnings)
target_precompile_headers(kelto_pch_core PRIVATE ${KELTO_PCH_CORE})

add_library(kelto_pch_widgets STATIC EXCLUDE_FROM_ALL ${_kelto_pch_dir}/holder.cpp)
target_link_libraries(kelto_pch_widgets PRIVATE Qt6::Widgets kelto_warnings)
target_precompile_headers(kelto_pch_widgets PRIVATE ${KELTO_PCH_WIDGETS})

add_executable(kelto_pch_test_core EXCLUDE_FROM_ALL ${_kelto_pch_dir}/holder_main.cpp)
target_include_directories(kelto_pch_test_core PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kelto_pch_test_core PRIVATE Qt6::Core GTest::gtest kelto_warnings)
target_precompile_headers(kelto_pch_test_core PRIVATE ${KELTO_PCH_CORE} ${KELTO_PCH_TEST})

add_executable(kelto_pch_test_widgets EXCLUDE_FROM_ALL ${_kelto_pch_dir}/holder_main.cpp)
target_include_directories(kelto_pch_test_widgets PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kelto_pch_test_widgets PRIVATE Qt6::Widgets GTest::gtest kelto_warnings)
target_precompile_headers(kelto_pch_test_widgets PRIVATE ${KELTO_PCH_WIDGETS} ${KELTO_PCH_TEST})

# kelto_use_pch(target kind): kind is core, widgets, test_core or test_widgets.
function(kelto_use_pch target kind)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM kelto_pch_${kind})
  endif()
endfunction()

# kelto_library(name [WIDGETS] [SHARED] SOURCES ... DEPS ...)
function(kelto_library name)
  cmake_parse_arguments(ARG "WIDGETS;SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE kelto_warnings)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_WIDGETS)
    kelto_use_pch(${name} widgets)
  else()
    kelto_use_pch(${name} core)
  endif()
endfunction()

# kelto_headless_test(target): the target joins kelto_headless_tests, which
# builds every headless test program (and what they run) and nothing else.
function(kelto_headless_test target)
  if(NOT TARGET kelto_headless_tests)
    add_custom_target(kelto_headless_tests)
  endif()
  add_dependencies(kelto_headless_tests ${target})
endfunction()

# kelto_test(name [WIDGETS] SOURCES ... DEPS ... [TIMEOUT s] [RESOURCE_LOCK r])
# Tests use our own main (WIDGETS: a QApplication on the offscreen platform
# unless told otherwise; else a QCoreApplication) and are discovered per test
# case when CTest runs. Cases of tests
# that name the same RESOURCE_LOCK (say, one shared keyring) never run at once.
function(kelto_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelto_testing kelto_warnings)
    kelto_use_pch(${name} test_widgets)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelto_testing_core kelto_warnings)
    kelto_use_pch(${name} test_core)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # One variable only: a list of several would be split into separate
  # properties by test discovery. Tests find both trees without it too.
  set(_props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "KELTO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Tests without widgets are the headless ones the sanitizer tree runs.
  if(NOT ARG_WIDGETS)
    kelto_headless_test(${name})
    list(APPEND _props LABELS headless)
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_ENVIRONMENT)
    message(FATAL_ERROR "kelto_test: ENVIRONMENT is not supported")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${_props})
endfunction()

# kelto_bench(name [COMMAND program args...] [TIMEOUT s])
# The benchmark program `name` (or COMMAND) is also the CTest test
# "bench.<name>", labelled "bench": never run in parallel with anything, and
# skipped unless KELTO_BENCH=1 (scripts/test --bench). The program prints its
# figures and exits non-zero when it misses its goal.
function(kelto_bench name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND $<TARGET_FILE:${name}>)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME bench.${name} COMMAND ${CMAKE_SOURCE_DIR}/bench/run-bench ${ARG_COMMAND})
  set_tests_properties(bench.${name} PROPERTIES
    LABELS bench RUN_SERIAL ON SKIP_RETURN_CODE 77 TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KELTO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Every folder under app/ holds one or more parts, each described by a
# `<part>.cmake` file beside its sources that calls kelto_library/kelto_test.
# The folder target `app_<folder>` links every part, so callers need not
# know how a subsystem is split.
function(kelto_app_folder folder)
  file(GLOB _parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  if(NOT TARGET app_${folder})
    add_library(app_${folder} INTERFACE)
  endif()
  foreach(_part ${_parts})
    include(${_part})
  endforeach()
endfunction()

# The bundled runtime folder as build/bin's programs find it: an installed
# bundle has it at "<bin>/../Resources/KeltoRuntime", so the build lays out
# build/Resources/KeltoRuntime the same way, from symbolic links made at
# configure time (they follow edits). Its Node.js, "bin/node", is the
# machine's node (as the bundle ships its own) and belongs to the layout:
# every entry goes through kelto_runtime_link, none links bin/node itself.
find_program(KELTO_NODE_PROGRAM node)
set(KELTO_RUNTIME_FOLDER ${CMAKE_BINARY_DIR}/Resources/KeltoRuntime)

function(_kelto_runtime_entry relative source)
  set(_link ${KELTO_RUNTIME_FOLDER}/${relative})
  get_filename_component(_folder ${_link} DIRECTORY)
  file(MAKE_DIRECTORY ${_folder})
  file(CREATE_LINK ${source} ${_link} SYMBOLIC)
endfunction()

# kelto_runtime_link(relative source): <runtime folder>/<relative> becomes a
# link to `source`; the first entry also brings bin/node.
function(kelto_runtime_link relative source)
  if(relative STREQUAL "bin/node")
    message(FATAL_ERROR "kelto_runtime_link: bin/node is the runtime folder's own")
  endif()
  get_property(_node_done GLOBAL PROPERTY KELTO_RUNTIME_NODE_LINKED)
  if(NOT _node_done)
    if(KELTO_NODE_PROGRAM)
      _kelto_runtime_entry(bin/node ${KELTO_NODE_PROGRAM})
    else()
      message(WARNING "node not found: ${KELTO_RUNTIME_FOLDER} has no bin/node")
    endif()
    set_property(GLOBAL PROPERTY KELTO_RUNTIME_NODE_LINKED TRUE)
  endif()
  _kelto_runtime_entry(${relative} ${source})
endfunction()
