# The conversation list's tail following (no widgets).
kelto_library(app_ui_scroll
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chat_scroll_controller.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_ui INTERFACE app_ui_scroll)

kelto_test(app_ui_scroll_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/chat_scroll_controller_test.cpp
  DEPS app_ui_scroll)
