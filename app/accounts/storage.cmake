# Storage paths, the account storage identity, preferences and the start-up trace.
kelto_library(app_accounts_storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/storage_paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_storage_identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app_preferences.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app_preferences_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_trace.cpp
  DEPS KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_storage)

kelto_test(app_accounts_storage_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/storage_paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/app_preferences_test.cpp
  DEPS app_accounts_storage)
