# The brand's marks as plain numbers (no widgets): the mark's path, the
# brand stage's field and frames, and the conversation reveal's opening.
kelto_library(app_ui_brand
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/brand_mark_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mist_field.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mist_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversation_reveal.cpp
  DEPS app_ui_theme KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_ui INTERFACE app_ui_brand)

kelto_test(app_ui_brand_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/brand_geometry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/mist_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/conversation_reveal_test.cpp
  DEPS app_ui_brand)
