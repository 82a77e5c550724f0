# The words of a run's execution timeline, the form of each display block and
# the texts of a finished run (no widgets).
kelto_library(app_conversation_timeline
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/execution_labels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_run_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_block_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_entry_presentation.cpp
  DEPS app_runtime_timeline app_conversation_process app_ui_models app_ui_artifacts KeltoEngine Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_timeline)

kelto_test(app_conversation_timeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_labels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_run_texts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_block_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_entry_presentation_test.cpp
  DEPS app_conversation_timeline)
