# Design sessions: drafts, history, the two backends (the Jorv service and
# the studio window's native channel) and the background draft refresh.
kelto_library(app_jorv_studio_channel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/studio_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio_service_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_native_studio_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio_workspace_refresh.cpp
  DEPS app_jorv_studio_document app_jorv_service KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_jorv_studio INTERFACE app_jorv_studio_channel)

# Test equipment: a design store the test scripts.
kelto_library(app_jorv_studio_testing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing/studio_testing.cpp
  DEPS app_jorv_studio_channel kelto_test_support)

kelto_test(app_jorv_studio_channel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/studio_channel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_native_studio_backend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/studio_workspace_refresh_test.cpp
  DEPS app_jorv_studio_testing)

# The main path on the real service session and its stand-in.
kelto_test(app_jorv_studio_service_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/studio_service_backend_test.cpp
  DEPS app_jorv_studio_testing app_jorv_testing
  TIMEOUT 180)
