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

# The workbench's widgets: both sidebars with their rows, the account
# button, the notices, the title bar and sheet, the edited-files card and
# the secondary sidebar.
kelto_library(app_workbench_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_paint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_motion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_project_list_transition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_glyph_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_nav_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_search_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_row_widgets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_conversations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_notice_surface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/service_notice_banner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_quota_notice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_quota_slot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_account.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/project_sidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/classic_project_sidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/sidebar_resize_handle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_bar_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_title.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_title_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_sheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_changes_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/secondary_sidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/project_group_name_dialog_view.cpp
  DEPS app_workbench_models app_ui_views app_ui_controls app_ui_menu_controls app_ui_shared_controls app_ui_page_views app_ui_theme
       app_ui_composer app_accounts_window_views KeltoEngine Qt6::Widgets)
target_link_libraries(app_workbench INTERFACE app_workbench_views)

kelto_test(app_workbench_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/project_sidebar_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/chrome_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/pictures_test.cpp
  DEPS app_workbench_views app_ui_composer)

# Against the account service stand-in (a node process on loopback).
kelto_test(app_workbench_account_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_flow_test.cpp
  DEPS app_workbench_views app_accounts_standin)
