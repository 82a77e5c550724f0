# The account session, the account service client, the keychain client and
# the account error messages.
set(KELTO_ACCOUNT_AUTH_BASE_URL "https://account.zemtrel.com" CACHE STRING "Account service base address")
set(KELTO_ACCOUNT_API_BASE_URL "" CACHE STRING "API service base address (empty: derived from the auth base)")
set(KELTO_ACCOUNT_CLIENT_ID "kelto-desktop" CACHE STRING "OAuth client id of the desktop application")

kelto_library(app_accounts_auth
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/account_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_exception.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_notification.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_billing_snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_error_messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/macos_credential_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_service_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_http.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_callback_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zemtrel_auth_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/live_billing_refresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_service.h
    ${CMAKE_CURRENT_LIST_DIR}/browser_callback_server.h
    ${CMAKE_CURRENT_LIST_DIR}/zemtrel_auth_service.h
    ${CMAKE_CURRENT_LIST_DIR}/startup_controller.h
  DEPS app_accounts_storage KeltoEngine kelto_http Qt6::Core Qt6::Network Qt6::Concurrent QCoro6::Core
       QCoro6::Network)
target_compile_definitions(app_accounts_auth PRIVATE
  KELTO_ACCOUNT_AUTH_BASE_URL="${KELTO_ACCOUNT_AUTH_BASE_URL}"
  KELTO_ACCOUNT_API_BASE_URL="${KELTO_ACCOUNT_API_BASE_URL}"
  KELTO_ACCOUNT_CLIENT_ID="${KELTO_ACCOUNT_CLIENT_ID}")
target_link_libraries(app_accounts INTERFACE app_accounts_auth)

# The account service stand-in (a node process), for tests of other folders too.
kelto_library(app_accounts_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_service_standin.cpp
  DEPS app_accounts_auth kelto_test_support)

kelto_test(app_accounts_auth_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/account_values_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/auth_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/zemtrel_auth_service_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/notices_and_billing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/browser_sign_in_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/startup_controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/live_billing_refresh_test.cpp
  DEPS app_accounts_auth app_accounts_standin kelto_http_testing)
