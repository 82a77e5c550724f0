# The workspace endpoint of a run: the per-run loopback lease with its bearer
# token, the routing of host commands by the kind of run, and the interfaces
# of the shell's three host-command handlers (with fakes for tests).

kelto_library(app_runtime_workspace
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/workspace_run_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workspace_run_router.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workspace_host_lease.cpp
  DEPS KeltoEngine kelto_http Qt6::Core Qt6::Network QCoro6::Core)
target_link_libraries(app_runtime INTERFACE app_runtime_workspace)

# Fakes of the host-command handlers, for this part's tests and the run
# controller's.
kelto_library(app_runtime_workspace_fakes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_command_handler_fakes.cpp
  DEPS app_runtime_workspace)

kelto_test(app_runtime_workspace_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/workspace_run_router_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/workspace_host_lease_test.cpp
  DEPS app_runtime_workspace app_runtime_workspace_fakes kelto_http_testing)
