# Widgets of the conversation frame that the panels share: the context usage
# block with its bar and plan rows, the inspector rows and the side panel
# frame.
kelto_library(app_ui_frame_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/usage_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/plan_usage_window_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/context_usage_summary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/inspector_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/inspector_value_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/inspector_shell_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/side_panel.cpp
  DEPS app_ui_frame app_ui_shared_controls app_ui_views app_ui_theme app_ui_models KeltoEngine Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_frame_views)

kelto_test(app_ui_frame_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_usage_summary_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/side_panel_test.cpp
  DEPS app_ui_frame_views)
