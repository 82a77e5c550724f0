# Widgets of the composer: the text field, the control row and its menus,
# the effort tray, the slash and add picker, the attachment and skill strips
# and the composer box that holds them.
kelto_library(app_conversation_composer_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_pieces.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/height_reporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_status_pill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sliding_pill_content.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/model_inline_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/model_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/effort_rail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/effort_tray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/reasoning_level_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_run_config_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_workspace_chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/attachment_preview_strip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_skill_strip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_primary_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_action_cluster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_control_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_height.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_field.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_picker_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_picker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer.cpp
  DEPS app_conversation_composer app_conversation_frame_views app_conversation_attachment_views app_ui_controls app_ui_menu_controls
       app_ui_shared_controls app_ui_page_views app_ui_views app_ui_theme app_ui_models app_accounts_storage
       KeltoEngine QCoro6::Core Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_composer_views)

kelto_test(app_conversation_composer_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_pictures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_field_hint_test.cpp
  DEPS app_conversation_composer_views)

# The composer in a real window: X11 under Xvfb in the suite, where windows
# take the input focus from each other.
kelto_test(app_conversation_composer_window_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/composer_test.cpp
  DEPS app_conversation_composer_views
  RESOURCE_LOCK x-input-focus)
