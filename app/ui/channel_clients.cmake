# The pasteboard and voice-recording clients of the host's channels, and the
# speech-recognition failure texts (no widgets).
kelto_library(app_ui_channel_clients
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/safe_asr_error_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_recording_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pasteboard_attachment_service.cpp
  DEPS app_ui_models KeltoEngine QCoro6::Core Qt6::Core)
target_link_libraries(app_ui INTERFACE app_ui_channel_clients)

kelto_test(app_ui_channel_clients_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/channel_clients_test.cpp
  DEPS app_ui_channel_clients)
