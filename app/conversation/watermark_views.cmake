# The watermark widget over the conversation workspace.
kelto_library(app_conversation_watermark_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/machine_account_watermark.cpp
  DEPS app_conversation_watermark app_ui_theme Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_watermark_views)

kelto_test(app_conversation_watermark_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/machine_account_watermark_test.cpp
  DEPS app_conversation_watermark_views)
