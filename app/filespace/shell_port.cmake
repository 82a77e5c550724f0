# The shell's file-space ports on the real catalogue and sync; the library's
# composition hands them to the shell, which includes nothing of app/filespace.
kelto_library(app_filespace_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/space_shell_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_shell_sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/space_shell_factory.cpp
  DEPS app_filespace_store app_shell_interfaces KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_filespace INTERFACE app_filespace_shell)

# The ports' promises, kept alike by the shell's recording fakes and by the
# real catalogue and sync.
kelto_test(app_filespace_shell_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/space_shell_contract_test.cpp
  DEPS app_filespace_shell app_shell_testing)
