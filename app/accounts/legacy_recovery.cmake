# Recovery of conversations kept by older versions, and its page.
kelto_library(app_accounts_legacy_recovery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/legacy_session_recovery.cpp
  DEPS app_accounts_session KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_legacy_recovery)

kelto_test(app_accounts_legacy_recovery_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/legacy_session_recovery_test.cpp
  DEPS app_accounts_legacy_recovery)
