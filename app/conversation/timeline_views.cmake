# The widgets of a run's execution timeline: display blocks with their
# process rows, folds and rails, entry rows with their evidence and
# pictures, request cards, the reasoning row, the finished run's summary and
# the live status pill.
kelto_library(app_conversation_timeline_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/selectable_process_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_chevron.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_process_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_status_dot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_live_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_mode_badge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_rail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_fold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_size_animation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_thought_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_code_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_picture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_picture_preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_evidence_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_entry_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/request_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/request_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_block_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/reasoning_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/pending_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_run_details.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/completed_execution_timeline_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/execution_live_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/process_stream_block.cpp
  DEPS app_conversation_timeline app_conversation_markdown_views app_conversation_markdown
       app_conversation_process_views app_ui_brand_views app_ui_focus_views app_ui_menu_controls
       app_ui_shared_controls app_ui_page_views app_ui_views app_ui_theme KeltoEngine QCoro6::Core Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_timeline_views)

kelto_test(app_conversation_timeline_views_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_widgets_test.cpp
  DEPS app_conversation_timeline_views)

# A scripted run of the agent-runtime stand-in shown live, answered through
# its request card and read back as a finished run.
kelto_test(app_conversation_timeline_runtime_tests WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/timeline_runtime_test.cpp
  DEPS app_conversation_timeline_views app_runtime_testing
  TIMEOUT 180)
