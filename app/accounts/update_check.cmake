# The start-up update controller over the update service's interface.
kelto_library(app_accounts_updates
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup_update_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_update_service.h
  DEPS app_ui_channel_clients KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_updates)

kelto_test(app_accounts_updates_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/startup_update_controller_test.cpp
  DEPS app_accounts_updates)
