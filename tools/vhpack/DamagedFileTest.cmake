# Damaged and unknown files make every command fail with one line on standard error.
# Arguments: VHPACK (the tool), WORK (a scratch folder).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/in)
file(WRITE ${WORK}/in/one.txt "first resource")
string(REPEAT "payload-" 20000 big)
file(WRITE ${WORK}/in/two.bin "${big}")

function(expect_failure what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "^vhpack: [^\n]*\n$")
    message(FATAL_ERROR "${what}: exit ${rc}, stderr '${err}'")
  endif()
endfunction()

foreach(kind plain --compress)
  set(base ${WORK}/base${kind}.vha)
  if(kind STREQUAL plain)
    execute_process(COMMAND ${VHPACK} create ${base} ${WORK}/in RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${VHPACK} create ${base} ${WORK}/in ${kind} RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "create ${kind} failed")
  endif()
  file(SIZE ${base} size)

  # Cut inside the entries: nothing can be read.
  file(COPY_FILE ${base} ${WORK}/cut.vha)
  execute_process(COMMAND truncate -s 40 ${WORK}/cut.vha)
  expect_failure("${kind} cut in the entries, list" ${VHPACK} list ${WORK}/cut.vha)
  expect_failure("${kind} cut in the entries, check" ${VHPACK} check ${WORK}/cut.vha)

  # Cut near the end: the last resource's bytes are missing.
  math(EXPR shorter "${size} - 100")
  file(COPY_FILE ${base} ${WORK}/short.vha)
  execute_process(COMMAND truncate -s ${shorter} ${WORK}/short.vha)
  expect_failure("${kind} cut at the end, check" ${VHPACK} check ${WORK}/short.vha)
  expect_failure("${kind} cut at the end, extract" ${VHPACK} extract ${WORK}/short.vha two.bin)
endforeach()

# Not an archive at all, and no file.
file(WRITE ${WORK}/text.vha "just some text, no archive here")
expect_failure("unknown file, list" ${VHPACK} list ${WORK}/text.vha)
expect_failure("unknown file, check" ${VHPACK} check ${WORK}/text.vha)
expect_failure("missing file" ${VHPACK} check ${WORK}/no-such-file.vha)
