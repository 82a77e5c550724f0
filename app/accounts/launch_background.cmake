# The launch background colour the host reads at the next start.
kelto_library(app_accounts_launch_background
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_background.cpp
  DEPS app_accounts_storage app_ui_theme KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_launch_background)

kelto_test(app_accounts_launch_background_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/launch_background_test.cpp
  DEPS app_accounts_launch_background)
