# The per-account local session store, its file format and project titles.
kelto_library(app_accounts_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/local_session_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/local_session_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_titles.cpp
  DEPS app_accounts_auth app_accounts_storage KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_session)

kelto_test(app_accounts_session_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/local_session_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/local_session_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/project_titles_test.cpp
  DEPS app_accounts_session app_accounts_standin)
