# What the shell declares for its neighbours to implement (Jorv service,
# file space, office workbench). Headers only: a neighbour links this, not the
# shell.
add_library(app_shell_interfaces INTERFACE)
target_include_directories(app_shell_interfaces INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(app_shell_interfaces INTERFACE app_accounts_storage KeltoEngine Qt6::Core QCoro6::Core)

# Recording fakes of those neighbours, for the shell's tests.
kelto_library(app_shell_testing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/testing/recording_jorv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/recording_file_space.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/fake_auth_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/recording_turn_neighbours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/scripted_shell_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/recording_conversation_neighbours.cpp
  DEPS app_shell_interfaces app_accounts_auth)
