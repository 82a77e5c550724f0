# The sign-in launch page and the overlay that lays it over the workbench:
# their rules (no widgets) and their widgets.
kelto_library(app_accounts_launch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_page_rules.cpp
  DEPS app_ui_brand app_ui_build_info app_ui_theme Qt6::Core Qt6::Gui)
target_link_libraries(app_accounts INTERFACE app_accounts_launch)

kelto_test(app_accounts_launch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/launch_page_rules_test.cpp
  DEPS app_accounts_launch)

kelto_library(app_accounts_launch_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/auth_launch_inputs.h
    ${CMAKE_CURRENT_LIST_DIR}/views/launch_controls.h
    ${CMAKE_CURRENT_LIST_DIR}/views/launch_controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/launch_sign_in_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/auth_launch_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/leave_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/auth_launch_overlay.cpp
  DEPS app_accounts_launch app_accounts_storage app_ui_stage_views app_ui_brand_views app_ui_page_views
       app_ui_shared_controls app_ui_views app_ui_theme app_ui_build_info KeltoEngine QCoro6::Core Qt6::Core Qt6::Gui
       Qt6::Widgets)
target_link_libraries(app_accounts INTERFACE app_accounts_launch_views)

kelto_test(app_accounts_launch_views_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/auth_launch_page_test.cpp
  DEPS app_accounts_launch_views)

# The page over a plain workbench in a real window, signing in against the
# account-service stand-in (on Xvfb in the suite).
kelto_test(app_accounts_launch_window_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/auth_launch_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/launch_test_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/account_service_standin.cpp
  DEPS app_accounts_launch_views app_accounts_auth kelto_http_testing
  RESOURCE_LOCK x-input-focus)
