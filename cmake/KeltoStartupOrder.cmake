# The functions a start runs, laid out together. The interface library and
# the host are linked by lld with scripts/startup-order.txt (written by
# scripts/startup-order): the code a start runs, some 0.8 MB of a 6 MB text,
# then sits in a few hundred pages, where spread over the whole text it made
# every start fault in and map most of it (each fault maps its neighbours
# too). Names the list holds that the code no longer has are passed over,
# and functions it does not name follow in the usual order: a stale list
# costs pages, never correctness.
#
# Needs lld (Debian's "lld") and one section per function; without lld, or
# in a sanitizer tree, the libraries are linked as before.
set(KELTO_STARTUP_ORDER_FILE ${CMAKE_SOURCE_DIR}/scripts/startup-order.txt)
set(KELTO_STARTUP_ORDER OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KELTO_SANITIZE AND EXISTS ${KELTO_STARTUP_ORDER_FILE})
  find_program(KELTO_LLD ld.lld)
  if(KELTO_LLD)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(KELTO_STARTUP_ORDER ON)
    add_compile_options(-ffunction-sections)
  else()
    message(STATUS "ld.lld not found: the start-up functions are not laid out together")
  endif()
endif()

# kelto_startup_order(target): link target with the start-up order; a test
# checks that the listed functions came out together.
function(kelto_startup_order target)
  if(NOT KELTO_STARTUP_ORDER)
    return()
  endif()
  target_link_options(${target} PRIVATE -fuse-ld=lld
    -Wl,--symbol-ordering-file=${KELTO_STARTUP_ORDER_FILE} -Wl,--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KELTO_STARTUP_ORDER_FILE})
  add_test(NAME startup_order.${target}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/startup-order --check $<TARGET_FILE:${target}>)
endfunction()
