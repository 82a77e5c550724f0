# Widgets of the conversation frame: the section page frame, the permission
# and question cards, the title menu, the feedback chip and the user bubble.
kelto_library(app_conversation_frame_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/linear_tween.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/shell_layout_scope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/main_workspace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/permission_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/clarification_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/conversation_title_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/feedback_choice_chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/user_message_action_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/message_action_timestamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/user_bubble.cpp
  DEPS app_ui_frame app_ui_controls app_ui_menu_controls app_ui_page_views app_ui_shared_controls app_ui_views
       app_ui_theme app_ui_models KeltoEngine QCoro6::Core Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_frame_views)

kelto_test(app_conversation_frame_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_cards_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/user_bubble_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/main_workspace_test.cpp
  DEPS app_conversation_frame_views)
