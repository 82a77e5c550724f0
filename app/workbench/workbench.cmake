# The workbench's rules without widgets: the sidebars' rows and menus, the
# history of places, the account and quota texts, and the run's file change
# totals.
kelto_library(app_workbench_models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sidebar_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workbench_history.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_usage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agent_file_change.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_change_totals.cpp
  DEPS app_ui_models app_accounts_auth KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_workbench INTERFACE app_workbench_models)

kelto_test(app_workbench_models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sidebar_rows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/workbench_history_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/account_usage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/file_change_totals_test.cpp
  DEPS app_workbench_models)
