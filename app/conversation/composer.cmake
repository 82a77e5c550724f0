# The composer's rules (no widgets): keys, trailing actions, hints, quick
# actions, run configuration rows, reasoning levels, the picker's placement
# and lists, the effort tray and rail, and the conversation list's scroll
# bookkeeping and turn anchors.
kelto_library(app_conversation_composer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/composer_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composer_picker_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effort_rail_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_scroll_bookkeeping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/turn_anchor_registry.cpp
  DEPS app_conversation_picks app_ui_composer app_ui_scroll app_ui_models app_ui_theme app_accounts_storage
       KeltoEngine QCoro6::Core Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_composer)

kelto_test(app_conversation_composer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/chat_scroll_bookkeeping_test.cpp
  DEPS app_conversation_composer)
