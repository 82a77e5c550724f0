# The widgets of answers as Markdown: the text itself, its code blocks and
# list markers, the link scope the cards find their opener in, the answer's
# chunked reveal and the running elapsed label.
kelto_library(app_conversation_markdown_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_link_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_code_block_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/markdown_list_bullet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/markdown_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/answer_reveal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/running_elapsed_label.cpp
  DEPS app_conversation_markdown app_conversation_process app_ui_focus_views app_ui_shared_controls app_ui_views
       app_ui_theme Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_markdown_views)

kelto_test(app_conversation_markdown_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/markdown_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/answer_reveal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/markdown_focus_test.cpp
  DEPS app_conversation_markdown_views)
