# The widgets of answers as Markdown: the text itself, its code blocks and
# list markers, and the link scope the cards find their opener in.
kelto_library(app_conversation_markdown_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_link_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_code_block_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/markdown_list_bullet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/markdown_text.cpp
  DEPS app_conversation_markdown app_ui_views app_ui_theme Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_markdown_views)

kelto_test(app_conversation_markdown_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/markdown_text_test.cpp
  DEPS app_conversation_markdown_views)
