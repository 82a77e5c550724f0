# Menu-shaped shared controls: the menu item style and panel, the select
# field, the "more" action menu and the pointer context menu.
kelto_library(app_ui_menu_controls WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_glyph_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_elided_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_ink_well.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_menu_item_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_menu_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_select_field_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_action_menu_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_context_menu.cpp
  DEPS app_ui_controls app_ui_views app_ui_theme app_ui_models KeltoEngine Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_menu_controls)

kelto_test(app_ui_menu_controls_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/menu_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/theme_sheet_test.cpp
  DEPS app_ui_menu_controls)
