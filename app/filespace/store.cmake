# The file-space catalogue, its recording of touched files and its texts.
kelto_library(app_filespace_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/folder_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/office_buffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_edit_conflict.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_texts.cpp
  DEPS app_copilot_fileops app_accounts_storage app_ui_models KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_filespace INTERFACE app_filespace_store)

kelto_test(app_filespace_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_item_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_texts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_sync_test.cpp
  DEPS app_filespace_store)

# The agent-runtime stand-in's "files" run recorded through the sync.
kelto_test(app_filespace_run_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/space_files_run_test.cpp
  DEPS app_filespace_store app_runtime_testing
  TIMEOUT 180)
