# Palettes, tokens, radii, colour arithmetic, curves and springs, icon optics
# and skill icons (no widgets).
kelto_library(app_ui_theme
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/interface_theme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/color_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_palette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_colors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_radii.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motion_curves.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_appearance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_icon_optics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/skill_item.cpp
  DEPS app_ui_models KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_theme)

kelto_test(app_ui_theme_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/palette_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/motion_curves_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/skill_icons_test.cpp
  DEPS app_ui_theme)
