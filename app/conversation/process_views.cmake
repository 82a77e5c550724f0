# The widgets of a turn's process lines: one line per entry with its mark,
# the chunked reveal of the running line, the command line, the pulse and
# the plan glyph.
kelto_library(app_conversation_process_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/process_text_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chunk_wave_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_entry_leading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/thinking_process_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_command_status_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_pulse_dot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/plan_dot_matrix_glyph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_stream_line.cpp
  DEPS app_conversation_process app_ui_views app_ui_shared_controls app_ui_menu_controls app_ui_page_views
    app_ui_theme Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_process_views)

kelto_test(app_conversation_process_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/process_stream_widgets_test.cpp
  DEPS app_conversation_process_views)
