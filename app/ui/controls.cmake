# The floating menu and its button.
kelto_library(app_ui_controls WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_menu_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_floating_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_menu_button.cpp
  DEPS app_ui_views app_ui_theme app_ui_models KeltoEngine Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_controls)

kelto_test(app_ui_controls_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/floating_menu_test.cpp
  DEPS app_ui_controls)
