# Headless pieces of the conversation frame: workspace presentation requests,
# time and model labels, the context usage figures and the side panel memory.
kelto_library(app_ui_frame
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/workspace_presentation_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_labels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/context_usage_figures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/side_panel_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/side_panel_state.cpp
  DEPS app_ui_page_motion app_ui_theme app_ui_models KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_frame)

kelto_test(app_ui_frame_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/attachment_payload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_labels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/context_usage_figures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/side_panel_state_test.cpp
  DEPS app_ui_frame)
