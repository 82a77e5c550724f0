find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Qml)
include(${CMAKE_CURRENT_LIST_DIR}/cmake/highlight_js.cmake)
kelto_fetch_highlight_js(${CMAKE_CURRENT_LIST_DIR}/highlight.js.pin)
pkg_check_modules(KeltoMd4c REQUIRED IMPORTED_TARGET md4c)

# Answers as Markdown: the display repairs of model-written text, the block
# model parsed with md4c, the code highlighter, and the loader of images the
# agent names.
kelto_library(app_conversation_markdown
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/markdown_display_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_display_normalizer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelto_code_highlighter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/highlight_js_worker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/highlight_js_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/content_weighted_column_width.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agent_image_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motion_duration.cpp
  DEPS app_ui_theme KeltoEngine PkgConfig::KeltoMd4c Qt6::Core Qt6::Gui)
target_link_libraries(app_conversation INTERFACE app_conversation_markdown)

# highlight.js on Qt's JavaScript engine (highlight_js_engine.cpp opens it
# with the first highlighted block), exporting only its entry point.
add_library(kelto_highlight SHARED ${CMAKE_CURRENT_LIST_DIR}/highlight_js_engine_module.cpp)
target_include_directories(kelto_highlight PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kelto_highlight PRIVATE Qt6::Qml kelto_warnings)
target_link_options(kelto_highlight PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic-functions)
# Whatever links the highlighter finds the module built beside it.
add_dependencies(app_conversation_markdown kelto_highlight)

kelto_test(app_conversation_markdown_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/markdown_display_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/kelto_code_highlighter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/markdown_document_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/code_highlight_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/content_weighted_column_width_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/agent_image_loader_test.cpp
  DEPS app_conversation_markdown)
