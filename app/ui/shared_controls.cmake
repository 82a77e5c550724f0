# Foundation controls every view uses: the dialog and the confirmation, the
# switch, the text action, the panel surface, the outlined and filled
# buttons, the status dot and the attachment chip.
kelto_library(app_ui_shared_controls WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_text_block.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_confirm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_switch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_text_action.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/panel_surface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_button_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/paper_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/dark_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/status_dot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/attachment_chip.cpp
  DEPS app_ui_views app_ui_theme app_ui_models KeltoEngine QCoro6::Core Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_shared_controls)

kelto_test(app_ui_shared_controls_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/shared_controls_test.cpp
  DEPS app_ui_shared_controls)
