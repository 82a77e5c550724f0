# An attachment's preview tile in the composer's strip and the full-size
# preview it opens; pictures decoded 600 px wide and kept by path and time.
kelto_library(app_conversation_attachments
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/attachment_image_cache.cpp
  DEPS app_conversation_markdown KeltoEngine QCoro6::Core Qt6::Gui)
target_link_libraries(app_conversation INTERFACE app_conversation_attachments)

kelto_library(app_conversation_attachment_views WIDGETS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views/attachment_remove_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/attachment_preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views/attachment_preview_tile.cpp
  DEPS app_conversation_attachments app_conversation_timeline_views app_ui_shared_controls app_ui_views app_ui_theme
       app_ui_models KeltoEngine QCoro6::Core Qt6::Widgets)
target_link_libraries(app_conversation INTERFACE app_conversation_attachment_views)
