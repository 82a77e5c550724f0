# The build's version, release channel and id, in one place.
set(KELTO_BUILD_ID "local" CACHE STRING "Build id the application reports")
kelto_library(app_ui_build_info
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/build_info.cpp
  DEPS Qt6::Core)
# Only this file sees the id, so changing it rebuilds one object.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/build_info.cpp
  PROPERTIES COMPILE_DEFINITIONS "KELTO_BUILD_ID=\"${KELTO_BUILD_ID}\"" SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(app_ui INTERFACE app_ui_build_info)
