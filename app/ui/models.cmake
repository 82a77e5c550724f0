# The string table, the shared models of the interface and the menus'
# placement and width rules (no widgets).
kelto_library(app_ui_models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/string_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachment_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachment_payload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composer_skill_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_choice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plan_usage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_ui_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_notice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_notice_notifier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usage_figures.cpp
  DEPS KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_models)

kelto_test(app_ui_models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/string_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/conversation_models_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/usage_figures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/menu_rules_test.cpp
  DEPS app_ui_models)
