# The shell's Jorv ports on the real service session; the library's
# composition hands them to the shell, which includes nothing of app/jorv.
kelto_library(app_jorv_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jorv_shell_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jorv_shell_factory.cpp
  DEPS app_jorv_service app_shell_interfaces KeltoEngine Qt6::Core QCoro6::Core)
target_link_libraries(app_jorv INTERFACE app_jorv_shell)

# The ports' promises, kept alike by the shell's recording fakes and by the
# real service on the stand-in.
kelto_test(app_jorv_shell_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/jorv_shell_contract_test.cpp
  DEPS app_jorv_shell app_jorv_testing app_shell_testing
  TIMEOUT 180)
