# What the run declares for its neighbours to implement (the MCP access the
# extensions adapt to). Headers only: a neighbour links this, not the run work.
add_library(app_runtime_interfaces INTERFACE)
target_include_directories(app_runtime_interfaces INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(app_runtime_interfaces INTERFACE KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_runtime INTERFACE app_runtime_interfaces)
