# Runs the game shell on GAME and expects it to quit by itself with exit status 0.
# Arguments: SHELL (the shell), GAME (a built game folder), WORK (a scratch folder, the run's user folders).
# Without an X server the entry fails, unless the run goes without the window tests (VH_SKIP_WINDOW_TESTS=1,
# tests/support/MissingNeed.sh): then it skips.
if(NOT DEFINED ENV{DISPLAY} OR "$ENV{DISPLAY}" STREQUAL "")
  if("$ENV{VH_SKIP_WINDOW_TESTS}" STREQUAL "1")
    message("SKIP: the shell needs an X server (scripts/run-tests starts Xvfb)")
    return()
  endif()
  message(FATAL_ERROR "FAIL: the shell needs an X server (scripts/run-tests starts Xvfb) "
                      "(VH_SKIP_WINDOW_TESTS=1 runs without the tests that need it)")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/data)
# Everything the run writes for the user (preferences, dumps) stays in the scratch folder.
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/.config)
set(ENV{XDG_CACHE_HOME} ${WORK}/home/.cache)
unset(ENV{VORNHOLM_DATA})
unset(ENV{VORNHOLM_VERBOSE})
# The system's window libraries keep blocks for the whole process: no leak report for this run (the
# later option wins).
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND ${SHELL} --data ${GAME} WORKING_DIRECTORY ${WORK} TIMEOUT 90
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A normal start prints nothing that reads like an error: the engine's notices about parts not built yet
# wait for VORNHOLM_VERBOSE=1.
if(err MATCHES "not built")
  message(FATAL_ERROR "a normal start printed engine notices:\n${err}")
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the shell exited with '${rc}' (a timeout means the boot script never quit)\n"
                      "stdout:\n${out}\nstderr:\n${err}")
endif()
