# Helpers that give every library and test of ours the same flags, precompiled
# headers and test discovery.

set(KELTO_PCH_CORE <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
    <QtCore/QObject> <QtCore/QPointer> <memory> <functional> <optional> <string> <vector>)
set(KELTO_PCH_WIDGETS ${KELTO_PCH_CORE} <QtGui/QColor> <QtGui/QPainter> <QtWidgets/QWidget>)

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
    target_precompile_headers(${name} PRIVATE ${KELTO_PCH_WIDGETS})
  else()
    target_precompile_headers(${name} PRIVATE ${KELTO_PCH_CORE})
  endif()
endfunction()

# kelto_test(name [WIDGETS] SOURCES ... DEPS ... [TIMEOUT s])
# Tests use our own main (a QApplication on the offscreen platform unless told
# otherwise) and are discovered per test case when CTest runs.
function(kelto_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelto_testing kelto_warnings)
  if(ARG_WIDGETS)
    target_precompile_headers(${name} PRIVATE ${KELTO_PCH_WIDGETS} <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/engine/testing/qt_printers.h)
  else()
    target_precompile_headers(${name} PRIVATE ${KELTO_PCH_CORE} <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/engine/testing/qt_printers.h)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # One variable only: a list of several would be split into separate
  # properties by test discovery. Tests find both trees without it too.
  set(_props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "KELTO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_ENVIRONMENT)
    message(FATAL_ERROR "kelto_test: ENVIRONMENT is not supported")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${_props})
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
