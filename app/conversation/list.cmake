# The conversation list's rules (no widgets): its rows built from the
# messages and stored runs, the timelines decoded for them, the scrollbar's
# stable progress, and the image results of a run.
kelto_library(app_conversation_list
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chat_list_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stable_scrollbar_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoded_timeline_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_list_entries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_image_results.cpp
  DEPS app_conversation_timeline app_conversation_process app_runtime_timeline app_ui_models KeltoEngine
       QCoro6::Core Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_list)

kelto_test(app_conversation_list_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/chat_list_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/chat_list_entries_test.cpp
  DEPS app_conversation_list)
