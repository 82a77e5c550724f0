# The MCP configuration: format, edits, redaction, the per-run snapshot, the
# owner key and the run work's access to it.
kelto_library(app_extensions_mcp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mcp_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_url.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_redactor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_owner_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mcp_run_access.cpp
  DEPS app_runtime_interfaces KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_extensions INTERFACE app_extensions_mcp)

kelto_test(app_extensions_mcp_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/mcp_configuration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/mcp_redaction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/mcp_snapshot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/mcp_pinned_digest_test.cpp
  DEPS app_extensions_mcp)
