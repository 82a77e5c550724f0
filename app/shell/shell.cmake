# The interface entry, the root widget and the shell.
kelto_library(app_shell_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/external_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_hooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absent_jorv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thinking_messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversation_conversions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queued_chat_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_write_chain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_conversations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_preferences.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_account_switch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_space_backfill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_billing_refresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_updates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_voice_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_host_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absent_turn_neighbours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_turn_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_timelines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_answer_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_runtime_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversation_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_turn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absent_conversation_neighbours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_active_conversation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_conversation_titles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_conversation_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_workspace_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_composer_inputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_memory_surface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_message_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_conversation_operations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_chat_link_targets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_chat_wiring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_shell_state.cpp
  DEPS app_shell_interfaces app_conversation_composer app_accounts_legacy_recovery app_conversation_picks app_accounts_session app_runtime_timeline app_conversation_process app_ui_models
      app_accounts_launch_background app_runtime_models app_runtime_session app_ui_frame app_extensions_mcp
      app_ui_channel_clients app_accounts_auth app_accounts_window_controls app_accounts_storage
      app_accounts_updates app_ui_composer KeltoEngine
      Qt6::Core Qt6::DBus QCoro6::Core QCoro6::DBus)

kelto_library(app_shell_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/interface_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_snack_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/composer_queue_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/scripted_project_group_name_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/workbench_project_group_name_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/assistant_feedback_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/kelto_shell_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/shell_chat_workspace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/shell_placeholders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/shell_workbench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/shell_root.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/resize_expose_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/backing_store_reserve.cpp
  DEPS app_shell_core app_accounts_legacy_recovery_views app_conversation_list_views app_conversation_run_controls_views app_workbench_views app_accounts_launch_views app_ui_page_views app_ui_frame_views app_conversation_watermark_views app_conversation_timeline_views app_conversation_frame_views app_conversation_composer_views app_ui_views Qt6::Widgets)
target_link_libraries(app_shell INTERFACE app_shell_core app_shell_views)

kelto_test(app_shell_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/external_open_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/interface_main_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/kelto_snack_bar_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_queue_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_dialogs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_chat_workspace_test.cpp
  DEPS app_shell_views app_shell_testing)

kelto_test(app_shell_state_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_neighbours_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/conversation_conversions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_conversations_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_preferences_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/model_menu_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_account_switch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/kelto_shell_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_billing_refresh_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_updates_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_voice_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/file_space_backfill_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_turn_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_prompts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_conversation_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_conversation_titles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_active_conversation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_composer_inputs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_conversation_runtime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_message_actions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_chat_wiring_test.cpp
  DEPS app_shell_core app_shell_testing app_runtime_testing app_accounts_standin app_workbench_models)

# Its shortcut tests need the active window: no other window test may take it.
kelto_test(app_shell_workbench_tests WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/shell_workbench_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/resize_expose_filter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/backing_store_reserve_test.cpp
  DEPS app_shell_views app_shell_testing
  RESOURCE_LOCK x-input-focus)
