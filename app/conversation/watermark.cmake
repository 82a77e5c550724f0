# The blind watermark's record and its lattice (no widgets).
kelto_library(app_conversation_watermark
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/watermark_lattice.cpp
  DEPS app_ui_build_info app_ui_models KeltoEngine Qt6::Core Qt6::Gui)
target_link_libraries(app_conversation INTERFACE app_conversation_watermark)

find_package(ZLIB REQUIRED)
kelto_test(app_conversation_watermark_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/watermark_lattice_test.cpp
  DEPS app_conversation_watermark ZLIB::ZLIB)
