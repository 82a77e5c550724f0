# The account's Jorv service: the process transport, the client, the
# controller with its native channel, and the guest channel.
kelto_library(app_jorv_service
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jorv_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_jorv_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_native_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_service_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_guest_channel.cpp
  DEPS app_accounts KeltoEngine Qt6::Core)
target_link_libraries(app_jorv INTERFACE app_jorv_service)

# The service stand-in where the bundle keeps the service script, beside
# build/bin/Kelto; its bin/node comes with the bundled runtime.
kelto_runtime_link(JorvRuntime/jorv/service.mjs ${CMAKE_SOURCE_DIR}/standins/jorv-service/service.mjs)

# Test equipment: a scripted transport and temporary runtime folders.
kelto_library(app_jorv_testing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing/jorv_testing.cpp
  DEPS app_jorv_service kelto_test_support)

kelto_test(app_jorv_service_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/process_jorv_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_service_controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_guest_channel_test.cpp
  DEPS app_jorv_testing)
