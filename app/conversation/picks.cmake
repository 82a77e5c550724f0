# The delayed tell of the composer's model and reasoning picks and the
# registry the shell flushes before it sends (no widgets).
kelto_library(app_conversation_picks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/untold_picks.cpp
  DEPS KeltoEngine Qt6::Core)
target_link_libraries(app_conversation INTERFACE app_conversation_picks)

kelto_test(app_conversation_picks_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/delayed_pick_test.cpp
  DEPS app_conversation_picks)
