# Trace rows of a running turn, folded from the runtime's events.
kelto_library(app_conversation_trace
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_trace_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_trace_rows.cpp
  DEPS app_ui_models KeltoEngine Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_trace)

kelto_test(app_conversation_trace_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_trace_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_trace_rows_test.cpp
  DEPS app_conversation_trace)
