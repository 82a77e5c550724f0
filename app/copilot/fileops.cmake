# File operations confined to a project root; the file space links them too.
kelto_library(app_copilot_fileops
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copilot_file_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copilot_file_ops_error.cpp
  DEPS app_accounts_storage KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_copilot INTERFACE app_copilot_fileops)

kelto_test(app_copilot_fileops_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/copilot_file_ops_test.cpp
  DEPS app_copilot_fileops)
