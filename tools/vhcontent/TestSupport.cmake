# What the vhcontent CTest scripts share. include() it after the script's arguments are set (and after
# cmake_policy(SET CMP0007 NEW), so that list() keeps empty elements).

# Empties WORK and makes the named folders below it; with SOURCES, writes the test sources into WORK/src.
function(vhcontent_prepare)
  file(REMOVE_RECURSE ${WORK})
  foreach(folder IN LISTS ARGN)
    file(MAKE_DIRECTORY ${WORK}/${folder})
  endforeach()
  if(SOURCES)
    file(MAKE_DIRECTORY ${WORK}/src)
    execute_process(COMMAND ${SOURCES} ${WORK}/src RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "vhcontent_test_sources exited ${rc}")
    endif()
  endif()
endfunction()

# Runs the command after the three arguments: it must exit STATUS with exactly one line on standard error
# matching PATTERN (the whole line), and leave the folder REFUSED empty.
function(vhcontent_expect_refusal status pattern refused)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX REPLACE "\n$" "" line "${err}")
  file(GLOB written ${refused}/*)
  if(NOT rc EQUAL status OR line MATCHES "\n" OR NOT line MATCHES "^${pattern}$" OR written)
    message(FATAL_ERROR "${ARGN}: exit ${rc}, expected ${status} and one line matching '${pattern}', got:\n${err}")
  endif()
endfunction()
