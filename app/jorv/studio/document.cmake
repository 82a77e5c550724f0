# The studio's design document with its editing operations and templates.
kelto_library(app_jorv_studio_document
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/studio_templates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/studio_document.cpp
  DEPS app_jorv_runtime_document KeltoEngine Qt6::Core)
target_link_libraries(app_jorv_studio INTERFACE app_jorv_studio_document)

kelto_test(app_jorv_studio_document_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/studio_document_test.cpp
  DEPS app_jorv_studio_document)
