# The brand mark widget and the workbench's hand-off anchor for it.
kelto_library(app_ui_brand_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_brand_mark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/launch_handoff_anchor.cpp
  DEPS app_ui_brand app_ui_views app_ui_theme KeltoEngine Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_brand_views)

kelto_test(app_ui_brand_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/brand_mark_test.cpp
  DEPS app_ui_brand_views)
