# `vhpack script`: the enciphered form's marker and size, and the refusals. (That the engine loads what
# the tool writes is shown by test_script and the shell start-up test.)
# Arguments: VHPACK (the tool), WORK (a scratch folder).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(ASCII 27 esc)
file(WRITE ${WORK}/text.lua "x = 1 -- source text of 29 b\n")
file(WRITE ${WORK}/compiled.luac "${esc}Lua-not-really-a-chunk-but-marked")
file(WRITE ${WORK}/empty.lua "")

# input, expected first four bytes (hex), expected size
set(cases "text.lua|1b4c456f|33" "compiled.luac|1b4c456e|34" "empty.lua|1b4c456f|4")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 input)
  list(GET case 1 marker)
  list(GET case 2 size)
  execute_process(COMMAND ${VHPACK} script ${WORK}/${input} ${WORK}/${input}.out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${input}: exit ${rc}: ${err}")
  endif()
  file(READ ${WORK}/${input}.out head LIMIT 4 HEX)
  file(SIZE ${WORK}/${input}.out written)
  if(NOT head STREQUAL marker OR NOT written EQUAL size)
    message(FATAL_ERROR "${input}: starts ${head}, ${written} bytes; expected ${marker}, ${size}")
  endif()
endforeach()
# The text's first block is enciphered, not copied.
file(READ ${WORK}/text.lua.out body OFFSET 4 LIMIT 8)
if(body STREQUAL "x = 1 --")
  message(FATAL_ERROR "the first block of the text was not enciphered")
endif()

# arguments, expected exit status; a failure leaves no output file and says one line.
set(refusals
    "${WORK}/text.lua.out|${WORK}/again.out|1"       # already enciphered
    "${WORK}/missing.lua|${WORK}/missing.out|1"     # no input
    "${WORK}/text.lua|${WORK}/no/such/folder.out|1" # output cannot be made
    "${WORK}/text.lua|2")                           # usage
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(POP_BACK case expected)
  execute_process(COMMAND ${VHPACK} script ${case} RESULT_VARIABLE rc ERROR_VARIABLE err)
  list(LENGTH case count)
  if(count EQUAL 2)
    list(GET case 1 out)
    if(EXISTS ${out})
      message(FATAL_ERROR "script ${case}: left ${out} behind")
    endif()
  endif()
  if(NOT rc EQUAL expected OR NOT err MATCHES "^[^\n]*\n$")
    message(FATAL_ERROR "script ${case}: exit ${rc} (expected ${expected}), '${err}'")
  endif()
endforeach()
