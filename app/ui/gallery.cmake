# Sheets of every shared control, for the render test and the frame benchmark.
kelto_library(app_ui_gallery WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controls_gallery.cpp
  DEPS app_ui_controls app_ui_shared_controls app_ui_menu_controls app_ui_views app_ui_theme app_ui_models
       KeltoEngine QCoro6::Core Qt6::Core Qt6::Gui Qt6::Widgets)

kelto_test(app_ui_gallery_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controls_gallery_test.cpp
  DEPS app_ui_gallery)
