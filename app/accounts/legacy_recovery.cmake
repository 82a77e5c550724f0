# Recovery of conversations kept by older versions, and its page.
kelto_library(app_accounts_legacy_recovery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_session_recovery.cpp
  DEPS app_accounts_session KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_legacy_recovery)

kelto_library(app_accounts_legacy_recovery_views WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/views/legacy_session_recovery_view.cpp
  DEPS app_accounts_legacy_recovery app_ui_views app_ui_theme KeltoEngine QCoro6::Core Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_accounts INTERFACE app_accounts_legacy_recovery_views)

kelto_test(app_accounts_legacy_recovery_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/legacy_session_recovery_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/legacy_session_recovery_view_test.cpp
  DEPS app_accounts_legacy_recovery_views)
