# Widgets of a run's prompts in the message list: the approval card at the
# tail, the live trace panel of a running turn, and the greeting of an empty
# conversation.
kelto_library(app_conversation_prompt_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/permission_approval_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/runtime_trace_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/empty_chat_guide.cpp
  DEPS app_conversation_timeline_views app_conversation_process_views app_conversation_process app_runtime_models app_ui_brand_views app_ui_views
       app_ui_theme app_ui_models KeltoEngine Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_prompt_views)

kelto_test(app_conversation_prompt_views_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/prompt_views_test.cpp
  DEPS app_conversation_prompt_views)
