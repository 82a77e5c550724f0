# The component catalog and the Jorv app document with its package asset.
kelto_library(app_jorv_runtime_document
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jorv_component_catalog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_node.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_document.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_jorv_runtime INTERFACE app_jorv_runtime_document)

kelto_test(app_jorv_runtime_document_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_component_catalog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_document_test.cpp
  DEPS app_jorv_runtime_document)
