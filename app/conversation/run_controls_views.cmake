# The settings page's permission slider and the strip above a conversation.
kelto_library(app_conversation_run_controls_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/permission_mode_slider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workspace_header.cpp
  DEPS app_conversation_composer app_conversation_frame_views app_ui_page_views app_ui_views app_ui_theme
       app_ui_models KeltoEngine Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_run_controls_views)

kelto_test(app_conversation_run_controls_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/run_controls_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/prompt_pictures_test.cpp
  DEPS app_conversation_run_controls_views app_conversation_attachment_views app_conversation_prompt_views)
