# The composer's draft and its text rules: the editing value and its
# controller, the sidebar's rename field, the slash token, skill matching and the working folder's
# labels (no widgets).
kelto_library(app_ui_composer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/composer_skill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composer_text_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sidebar_rename_field.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composer_slash_token.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workspace_folder_label.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_ui INTERFACE app_ui_composer)

kelto_test(app_ui_composer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_text_rules_test.cpp
  DEPS app_ui_composer)
