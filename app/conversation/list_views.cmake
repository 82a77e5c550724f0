# The conversation list's widgets: the virtualised list, the workspace that
# builds its rows and composes the composer, the message cards, the process
# stream block, the task plan, the image slots, the scrollbar, the turn
# ruler and the return button, with stand-ins for other subsystems' pieces.
kelto_library(app_conversation_list_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_list_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_list_pieces.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/thinking_message_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/assistant_action_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/message_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_message_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/inline_task_plan_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_image_results_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/stable_chat_scrollbar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/turn_ruler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_return_to_latest_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/chat_workspace.cpp
  DEPS app_conversation_list app_conversation_prompt_views app_conversation_timeline_views
       app_conversation_composer_views app_conversation_frame_views app_conversation_markdown_views
       app_conversation_process_views app_conversation_composer app_ui_stage_views app_ui_focus_views app_ui_menu_controls
       app_ui_shared_controls app_ui_page_views app_ui_views app_ui_theme app_ui_models app_ui_artifacts KeltoEngine
       QCoro6::Core Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_list_views)

kelto_test(app_conversation_list_views_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/message_cards_test.cpp
  DEPS app_conversation_list_views)

# The list in a real window: X11 under Xvfb in the suite.
kelto_test(app_conversation_list_window_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/chat_workspace_test.cpp
  DEPS app_conversation_list_views app_ui_views
  RESOURCE_LOCK x-input-focus
  TIMEOUT 240)

# The main path: a scripted run of the agent-runtime stand-in streamed into the list.
kelto_test(app_conversation_list_runtime_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/chat_workspace_runtime_test.cpp
  DEPS app_conversation_list_views app_runtime_testing
  RESOURCE_LOCK x-input-focus
  TIMEOUT 240)
