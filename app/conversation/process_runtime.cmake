# A scripted run of the agent-runtime stand-in folded into process lines, the
# turn outcome and the files offered under the reply.
kelto_test(app_conversation_process_runtime_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/process_runtime_test.cpp
  DEPS app_conversation_process app_runtime_testing
  TIMEOUT 180)
