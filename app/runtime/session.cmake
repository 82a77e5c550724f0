# Conversation runs on the agent runtime: finding and starting it, the run
# environment, the line protocol, the warm pool and stopping whole process
# trees.
kelto_library(app_runtime_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/run_environment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_bridge_discovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_run_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_event_fold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_authoring_finishes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/live_resume_waiters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_command_runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_information_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_tool_catalog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warm_runtime_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_session_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_session_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_session_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_session_mcp.cpp
  DEPS app_runtime_workspace app_runtime_models app_ui_channel_clients app_accounts_auth KeltoEngine Qt6::Core QCoro6::Core)
if(KELTO_DEVELOPMENT_BUILD)
  target_compile_definitions(app_runtime_session PUBLIC KELTO_DEVELOPMENT_BUILD=1)
else()
  target_compile_definitions(app_runtime_session PUBLIC KELTO_DEVELOPMENT_BUILD=0)
endif()
target_link_libraries(app_runtime INTERFACE app_runtime_session)
target_link_libraries(app_runtime_session PUBLIC app_runtime_interfaces)

# The agent-runtime stand-in behind a real controller, for the tests of every
# subsystem that runs a turn.
add_library(app_runtime_testing INTERFACE)
target_sources(app_runtime_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/testing/runtime_standin.h)
target_link_libraries(app_runtime_testing INTERFACE app_runtime_session kelto_http_testing kelto_test_support)

kelto_test(app_runtime_session_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_environment_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_warm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_neighbours_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_stop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_parts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_command_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_session_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_information_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_mcp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/run_plan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/run_event_fold_test.cpp
  DEPS app_runtime_testing app_runtime_workspace_fakes
  TIMEOUT 180)
