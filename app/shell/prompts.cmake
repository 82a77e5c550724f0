# The shell's prompt widgets: the safety warning bar, and the prompts shown
# with the real shell state, composer and agent-runtime stand-in.
kelto_library(app_shell_prompt_views WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/views/safety_warning_bar.cpp
  DEPS app_shell_core app_ui_shared_controls app_ui_views app_ui_theme app_ui_models KeltoEngine Qt6::Widgets)
target_link_libraries(app_shell INTERFACE app_shell_prompt_views)

kelto_test(app_shell_prompt_window_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/shell_prompt_window_test.cpp
  DEPS app_shell_prompt_views app_shell_core app_shell_testing app_runtime_testing app_accounts_standin
       app_conversation_composer_views app_conversation_prompt_views
  TIMEOUT 240)
