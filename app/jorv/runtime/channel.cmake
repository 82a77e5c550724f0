# The runtime channel and its two transports (service session, runner channel).
kelto_library(app_jorv_runtime_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jorv_request_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_runtime_transport.h
    ${CMAKE_CURRENT_LIST_DIR}/jorv_session_transport.h
    ${CMAKE_CURRENT_LIST_DIR}/jorv_runner_transport.h
    ${CMAKE_CURRENT_LIST_DIR}/jorv_transports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_runtime_channel.cpp
  DEPS app_jorv_runtime_document app_jorv_service KeltoEngine Qt6::Core)
target_link_libraries(app_jorv_runtime INTERFACE app_jorv_runtime_channel)

kelto_test(app_jorv_runtime_channel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_runtime_channel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_transports_test.cpp
  DEPS app_jorv_runtime_channel app_jorv_testing)
