# The files a run produced and local-file links in answers (no widgets).
kelto_library(app_ui_artifacts
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_artifacts.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_ui INTERFACE app_ui_artifacts)

kelto_test(app_ui_artifacts_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_artifacts_test.cpp
  DEPS app_ui_artifacts)
