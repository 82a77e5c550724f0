# The brand's marks as plain geometry (no widgets).
kelto_library(app_ui_brand
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/brand_mark_geometry.cpp
  DEPS KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_brand)

kelto_test(app_ui_brand_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/brand_geometry_test.cpp
  DEPS app_ui_brand)
