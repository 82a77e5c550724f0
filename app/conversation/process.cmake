# What a running turn shows of its trace: classifiers, readable texts,
# process lines and the shadow permission row.
kelto_library(app_conversation_process
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/trace_text_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/readable_trace_copy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_stream_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_permission_trace_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_reply_artifacts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chunk_reveal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_entries_from_text.cpp
  DEPS app_conversation_trace app_ui_models app_ui_artifacts KeltoEngine Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_process)

kelto_test(app_conversation_process_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/trace_text_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/readable_trace_copy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/process_stream_entry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_permission_trace_item_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/chat_reply_artifacts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/chunk_reveal_test.cpp
  DEPS app_conversation_process)
