# The window channel's interface client and the title bars' drag area.
kelto_library(app_accounts_window_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kelto_window_controls.cpp
  DEPS KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_accounts INTERFACE app_accounts_window_controls)

kelto_library(app_accounts_window_views WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/views/kelto_window_drag_area.cpp
  DEPS app_accounts_window_controls KeltoEngine Qt6::Core Qt6::Widgets)
target_link_libraries(app_accounts INTERFACE app_accounts_window_views)

# Real pointer input on the X11 platform when a display is there.
kelto_test(app_accounts_window_controls_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_controls_test.cpp
  DEPS app_accounts_window_views
  RESOURCE_LOCK x-input-focus)
