# The execution timeline of a run: model, stored form, text safety, labels,
# the fold of runtime events and the background decoding of stored timelines.
kelto_library(app_runtime_timeline
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/timeline_text_safety.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timeline_action_labels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_timeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_timeline_fold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_timeline_reading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/execution_timeline_decoding.cpp
  DEPS KeltoEngine Qt6::Core Qt6::Concurrent QCoro6::Core)
target_link_libraries(app_runtime INTERFACE app_runtime_timeline)

kelto_test(app_runtime_timeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_timeline_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_timeline_text_safety_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_timeline_fold_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/execution_timeline_fixture_test.cpp
  DEPS app_runtime_timeline)
