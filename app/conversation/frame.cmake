# The frame's headless pieces against the real agent-runtime stand-in: the
# attachment payloads a run sends and the presentation requests it returns.
kelto_test(app_conversation_frame_runtime_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_runtime_test.cpp
  DEPS app_ui_frame app_runtime_testing
  TIMEOUT 180)
