# Shell enumerations, page looks and the inspector reveal curve (no widgets);
# the page entrance, page content and inspector reveal widgets.
kelto_library(app_ui_page_motion
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_enums.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_look.cpp
  DEPS app_ui_theme KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_page_motion)

kelto_library(app_ui_page_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_animation.h
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_animation_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_page_motion_effect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_page_entrance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_inspector_reveal.cpp
  DEPS app_ui_page_motion app_ui_views app_ui_theme KeltoEngine Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_page_views)

kelto_test(app_ui_page_motion_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/page_motion_test.cpp
  DEPS app_ui_page_views)
