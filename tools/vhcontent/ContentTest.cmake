# vhcontent: sources of each kind built, read back by the engine's loader (`describe TYPE FILE`) with the
# values they gave, rebuilt from what was read back to the same bytes; two builds byte-identical; a table
# of refused sources, each one line naming the file, line and field, with nothing written.
# Arguments: VHCONTENT (the tool), FIXTURES (tests/tools/content), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (an empty source text)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/a ${WORK}/b ${WORK}/again ${WORK}/back ${WORK}/refused)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} exited ${rc}: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Round trips: source | type | texts the loaded object shows.
set(round_trips
    "room.scene|Scene|\"mName\": \"room\"|\"mAgentName\": \"Chair\"|\"mAgentName\": \"CHAIR\"|\"symbol:LocationInfo\""
    "walk.chore|Chore|\"mName\": \"duel.chore\"|\"mAgentName\": \"Ann\"|\"mAgentName\": \"Bob\"|\"mEndTime\": 1.5"
    "talk.dlog|Dlg|\"mName\": \"Sample.dlog\"|\"mNext\": {|\"mID\": \"cyeR8vxFRks=\""
    "talk.dlg|DialogResource|\"mName\": \"Talk\"|\"mName\": \"Greeting\"|\"mEnterScript\": \"Enter()\"|\"mUID\": 10"
    "every.dlog|dlog|\"mName\": \"EveryKind.dlog\"|\"symbol:DlgNodeText\"|\"mNoteText\": \"remember\"|\"mScriptText\": \"Print(1)\"|\"mNext\": {"
    "lines.landb|LanguageDB|\"mPrefix\": \"ALICE\"|\"mText\": \"Hello {silent linelength=2} <<id:8195>>\"|\"mID\": 2134023"
    "mixed.prop|PropertySet|\"text\"|\"symbol:x\""
    "project.prop|prop|\"symbol:Color\"|\"r\": 0.15686275|\"b\": 0.47058824"
    "two.rules|Rules|\"mName\": \"door\"|\"mRuntimePropName\": \"door_state.prop\"|\"mName\": \"agent_guard\"")
set(sources)
foreach(row IN LISTS round_trips)
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name type)
  list(APPEND sources ${FIXTURES}/${name}.json)
  run(${VHCONTENT} build ${WORK}/a ${FIXTURES}/${name}.json)
  run(${VHCONTENT} describe ${type} ${WORK}/a/${name})
  foreach(expected IN LISTS fields)
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the loaded object lacks ${expected}:\n${out}")
    endif()
  endforeach()
  # What the loader read, written as a source again, builds the same file.
  file(WRITE ${WORK}/back/${name}.json "${out}")
  run(${VHCONTENT} build ${WORK}/again ${WORK}/back/${name}.json)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/a/${name} ${WORK}/again/${name} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}: rebuilt from what the loader read, the file differs")
  endif()
endforeach()

# Two builds of the same sources (all in one run this time) give the same bytes.
run(${VHCONTENT} build ${WORK}/b ${sources})
foreach(row IN LISTS round_trips)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/a/${name} ${WORK}/b/${name} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}: two builds differ")
  endif()
endforeach()

# A default object of a type as describe shows it builds.
run(${VHCONTENT} describe WalkBoxes)
string(REGEX REPLACE "^.*default source:\n" "" default "${out}")
file(WRITE ${WORK}/back/default.wbox.json "${default}")
run(${VHCONTENT} build ${WORK}/again ${WORK}/back/default.wbox.json)

# Refusals: source name | its text | exit status | the message after "vhcontent: " (a regular expression).
set(q "\"")
set(refusals
    "type.scene.json|{\n  ${q}mName${q}: 5\n}|1|.*/type.scene.json: line 2: mName: expected a string, found a whole number$"
    "cut.scene.json|{\n  ${q}mName${q}: ${q}x${q},\n  ${q}mbHidden${q}: tr|1|.*/cut.scene.json: line 3: .*error.*$"
    "cut2.prop.json|{${q}mPropVersion${q}: 2,|1|.*/cut2.prop.json: line 1: .*premature EOF$"
    "member.scene.json|{${q}mName${q}: ${q}x${q},\n${q}mHidden${q}: true}|1|.*/member.scene.json: line 2: mHidden: not a member the type has$"
    "range.prop.json|{${q}mPropVersion${q}: 5000000000}|1|.*/range.prop.json: line 1: mPropVersion: given as 5000000000, which the type reads back as 2 .out of its range, or set by the type.$"
    "element.scene.json|{${q}mReferencedScenes${q}: {${q}Stream Data${q}: [${q}a${q}]}}|1|.*/element.scene.json: line 1: mReferencedScenes.Stream Data.0.: expected a whole number, found a string$"
    "array.prop.json|[1]|1|.*/array.prop.json: line 1: the document must be one JSON object$"
    "nothing.prop.json||1|.*/nothing.prop.json: line 1: .*$"
    "unknown.json|{}|1|.*/unknown.json: no type has the extension of 'unknown' .give --type.$"
    "voice.wav.json|{}|1|.*/voice.wav.json: type SoundData: a sound is its sound file itself .*, not a JSON source$")
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 text)
  list(GET fields 2 status)
  list(GET fields 3 pattern)
  file(WRITE ${WORK}/${name} "${text}")
  execute_process(COMMAND ${VHCONTENT} build ${WORK}/refused ${WORK}/${name} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX REPLACE "\n$" "" line "${err}")
  if(NOT rc EQUAL status OR line MATCHES "\n" OR NOT line MATCHES "^vhcontent: ${pattern}")
    message(FATAL_ERROR "${name}: exit ${rc}, expected ${status} and one line matching '${pattern}', got:\n${err}")
  endif()
endforeach()
# A name that would leave the output folder, a type nobody registers: usage errors.
foreach(args "--name;../evil.scene" "--name;sub/evil.scene" "--type;NoSuchType")
  execute_process(COMMAND ${VHCONTENT} build ${WORK}/refused ${FIXTURES}/room.scene.json ${args} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX REPLACE "\n$" "" line "${err}")
  if(NOT rc EQUAL 2 OR line MATCHES "\n" OR NOT line MATCHES "^vhcontent build: ")
    message(FATAL_ERROR "build ${args}: exit ${rc}, expected 2 and one line, got:\n${err}")
  endif()
endforeach()
# Two sources of one name (resources are found without regard to case).
file(MAKE_DIRECTORY ${WORK}/twice)
file(COPY_FILE ${FIXTURES}/room.scene.json ${WORK}/twice/ROOM.scene.json)
execute_process(COMMAND ${VHCONTENT} build ${WORK}/refused ${FIXTURES}/room.scene.json ${WORK}/twice/ROOM.scene.json
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^vhcontent: .*ROOM.scene.json: builds 'ROOM.scene', which an earlier source builds too\n$")
  message(FATAL_ERROR "two sources of one name: exit ${rc}: ${err}")
endif()
# One refused source among good ones writes nothing at all.
execute_process(COMMAND ${VHCONTENT} build ${WORK}/refused ${FIXTURES}/room.scene.json ${WORK}/type.scene.json RESULT_VARIABLE rc)
file(GLOB written ${WORK}/refused/* ${WORK}/refused/.*)
if(NOT rc EQUAL 1 OR written)
  message(FATAL_ERROR "refused builds wrote: ${written} (exit ${rc})")
endif()
