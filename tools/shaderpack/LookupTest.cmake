# The anti-aliasing lookups written by smaalookups into an empty folder and read back through the engine's
# texture loader (vh_demo_check): both files, at their sizes, with one level each.
# Arguments: SMAALOOKUPS, CHECK (vh_demo_check), WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SMAALOOKUPS} ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "smaalookups: exit ${rc}: ${err}")
endif()
execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE loaded ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vh_demo_check: exit ${rc}: ${err}\n${loaded}")
endif()
set(expected "smaa_area_lookup.d3dtx: 64 x 64, 1 levels\nsmaa_search_lookup.d3dtx: 8 x 1, 1 levels\n")
if(NOT loaded STREQUAL expected)
  message(FATAL_ERROR "the lookups read back as:\n${loaded}")
endif()
file(REMOVE_RECURSE ${WORK})
