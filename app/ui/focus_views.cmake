# The streamed-text focus effect's widgets: the scope that switches it on,
# the text that brings newly arrived pieces into focus, and the body that
# does the same over a view's text runs (an answer's Markdown).
kelto_library(app_ui_focus_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/stream_focus_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/stream_focus_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/stream_focus_paint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/focus_markdown_body.cpp
  DEPS app_ui_focus app_ui_views app_ui_theme Qt6::Widgets)
target_link_libraries(app_ui INTERFACE app_ui_focus_views)

kelto_test(app_ui_focus_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/stream_focus_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/stream_focus_paint_test.cpp
  DEPS app_ui_focus_views)
