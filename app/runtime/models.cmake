# Result models the runtime's events are read into: runtime information,
# memory and context usage, permission approvals and the reasoning preview.
kelto_library(app_runtime_models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/reasoning_preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/permission_approval_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_memory_summary.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_runtime INTERFACE app_runtime_models)

kelto_test(app_runtime_models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_models_test.cpp
  DEPS app_runtime_models)
