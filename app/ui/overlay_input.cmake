# Keyboard and pointer input around open routes, on the X11 platform when a
# display is there. Windows on the one X server of the suite take the input
# focus from each other, so such tests never run at once.
kelto_test(app_ui_overlay_input_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_input_test.cpp
  DEPS app_ui_menu_controls app_ui_shared_controls
  RESOURCE_LOCK x-input-focus)
