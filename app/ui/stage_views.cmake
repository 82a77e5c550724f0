# The brand stage and its compact loading mark, the conversation reveal and
# the loading surface that plays it.
kelto_library(app_ui_stage_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/mist_painter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_particle_stage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_loading_mark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/blurred_sample.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/conversation_reveal_painter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/global_loading_surface.cpp
  DEPS app_ui_brand app_ui_page_views app_ui_shared_controls app_ui_views app_ui_theme KeltoEngine
       Qt6::Core Qt6::Gui Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_stage_views)

kelto_test(app_ui_stage_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/particle_stage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/loading_surface_test.cpp
  DEPS app_ui_stage_views)
