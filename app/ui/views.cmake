# Widgets of the visual foundation: theme output for Qt widgets, fonts, icons,
# the appearance scope, motion widgets, the route overlay and the animation
# driver on the injectable clock.
include(${CMAKE_CURRENT_LIST_DIR}/cmake/lucide_font.cmake)
kelto_fetch_lucide_font(${CMAKE_CURRENT_LIST_DIR}/lucide-static.pin)

kelto_library(app_ui_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_fonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_theme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_appearance_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_motion_effect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_animation_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/browser_input_gate_hold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_route_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_motion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_tooltip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_blur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_drop_shadow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_box_painter.cpp
  DEPS app_ui_theme KeltoEngine Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_views)

kelto_test(app_ui_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/icon_font_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/theme_builder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/motion_widgets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/tooltip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/box_painter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/blur_test.cpp
  DEPS app_ui_views)
