# The streamed-text focus effect's chunk bookkeeping (no widgets).
kelto_library(app_ui_focus
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_focus_tracker.cpp
  DEPS app_ui_theme KeltoEngine Qt6::Core)
target_link_libraries(app_ui INTERFACE app_ui_focus)

kelto_test(app_ui_focus_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/stream_focus_tracker_test.cpp
  DEPS app_ui_focus)
