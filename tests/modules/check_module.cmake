# Checks a plug-in binary's symbol tables: its dynamic symbol table defines
# exactly EXPECTED (a list), and nothing of the C++ runtime's exception
# machinery is linked in (its emergency allocation pool would stay
# allocated after the module is unloaded). The module of a sanitizer build
# uses the shared runtime; then only the exports are checked.
#   cmake -DMODULE=path -DEXPECTED="a;b" [-DSTATIC_RUNTIME=ON] -P check_module.cmake
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols: ${names}; expected: ${expected}")
endif()
message(STATUS "exports: ${names}")

if(STATIC_RUNTIME)
  execute_process(COMMAND nm ${MODULE} OUTPUT_VARIABLE all RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
  endif()
  string(REGEX MATCHALL "[^\n]*(emergency_pool|__cxa_allocate_exception|eh_alloc)[^\n]*" found "${all}")
  if(found)
    message(FATAL_ERROR "the exception machinery is linked in: ${found}")
  endif()
  message(STATUS "no exception allocation pool")
endif()
