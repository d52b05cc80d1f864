# The demo's content as the build's content step made it from nothing (BuildContent.cmake, into a folder of
# its own), copied into a scratch folder; every built file read back by vh_demo_check through the engine's
# loaders and compared with what the generator made: each mesh's vertices, batches, materials and bones, each
# skeleton's bones, each animation's length, each texture's size, the lines of both languages, a voice of
# non-zero length for every line, the banks' events, and the music and effects the banks were made from. Two
# generator runs must write the same bytes.
# Arguments: GENERATOR, VHCONTENT, CHECK (vh_demo_check), DEMO (the demo's source folder), BUILT (the content
# step's folder), SOURCES (the generator's output it built from), WORK.
file(REMOVE_RECURSE ${WORK})
set(OUT ${WORK}/game)
if(NOT EXISTS ${BUILT} OR NOT EXISTS ${SOURCES})
  message(FATAL_ERROR "the demo's content is not built (${BUILT}, ${SOURCES}): build the target demo_content")
endif()
file(COPY ${BUILT}/ DESTINATION ${OUT})
# The lines, the characters' phoneme tables and the keeper's style guide (JSON sources the game's build makes
# with the scenes) beside what they name: the voices and mouth animations, the mouth poses, his idle and talk.
file(GLOB databases ${DEMO}/text/*/*.landb.json)
file(GLOB tables ${DEMO}/content/*.ptable.json)
execute_process(COMMAND ${VHCONTENT} build ${OUT} ${databases} ${tables} ${DEMO}/content/keeper.style.json
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the lines, the phoneme tables and the style guide do not build (exit ${rc}): ${err}")
endif()

set(effects music_loop.wav footstep.wav door.wav pickup.wav)
list(TRANSFORM effects PREPEND ${SOURCES}/ OUTPUT_VARIABLE effect_files)
execute_process(COMMAND ${CHECK} ${OUT} ${effect_files} RESULT_VARIABLE rc OUTPUT_VARIABLE loaded ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vh_demo_check: exit ${rc}: ${err}\n${loaded}")
endif()
string(REGEX REPLACE "\n$" "" loaded "${loaded}")
string(REPLACE "\n" ";" loaded "${loaded}")

# Every line the check printed must be one of these (a regular expression over the whole line), and each
# of these must be printed once.
# a voice: longer than nothing, at the synthesizer's rate, at least 0.02 loud (RMS)
set(sound "([1-9][0-9]*\\.[0-9][0-9]|0\\.[1-9][0-9]|0\\.0[1-9]) s at 22050 Hz, loudness 0\\.([1-9][0-9][0-9]|0[2-9][0-9])")
set(expected
    "room.d3dmesh: 224 vertices, 2 batches, 2 materials, 0 bones"
    "hall.d3dmesh: 224 vertices, 2 batches, 2 materials, 0 bones"
    "door.d3dmesh: 48 vertices, 2 batches, 2 materials, 1 bones"
    "table.d3dmesh: 120 vertices, 1 batches, 1 materials, 0 bones"
    "chair.d3dmesh: 144 vertices, 1 batches, 1 materials, 0 bones"
    "key.d3dmesh: 120 vertices, 1 batches, 1 materials, 0 bones"
    "lamp.d3dmesh: 96 vertices, 1 batches, 1 materials, 0 bones"
    "stairs.d3dmesh: 144 vertices, 1 batches, 1 materials, 0 bones"
    "note.d3dmesh: 48 vertices, 1 batches, 1 materials, 0 bones"
    "hero.d3dmesh: 336 vertices, 4 batches, 4 materials, 8 bones"
    "keeper.d3dmesh: 336 vertices, 4 batches, 4 materials, 8 bones"
    "hero.skl: 8 bones" "keeper.skl: 8 bones" "door.skl: 1 bones"
    "door_open.anm: 1.2 s, 1 values" "door_opened.anm: 1 s, 1 values"
    "door_open.wav: 1.30 s at 22050 Hz, loudness 0\\.[0-9]+"
    "hero_walk.anm: 1 s, 5 values" "hero_idle.anm: 2 s, 2 values" "hero_talk.anm: 1 s, 1 values"
    "keeper_walk.anm: 1 s, 5 values" "keeper_idle.anm: 2 s, 2 values" "keeper_talk.anm: 1 s, 1 values"
    # every phoneme of each table names one of the character's mouth poses
    "hero.ptable: 12 phonemes, 12 usable" "keeper.ptable: 12 phonemes, 12 usable"
    # the keeper's acting: his idle in the default group, his talk in the group "Talking" and in its palette
    "keeper.style: class Orrin \\(default\\), group Default \\(idle keeper_idle\\.anm, talking keeper_talk\\.anm\\), group Talking \\(idle keeper_talk\\.anm, talking none\\), palette talking \\(talking, in Talking: keeper_talk\\.anm\\)"
    "demo_english.landb: 16 lines" "demo_german.landb: 16 lines"
    # the keeper's conversation: three answers and two farewells, each exchange playing its chore, and every
    # line one of both databases
    "keeper.dlog: 9 nodes, 5 exchanges, 5 with a chore, 8 lines, 0 not in the databases"
    "DemoGame.bank: 4 events" "Master Bank.bank: 1 events" "Master Bank.strings.bank: 0 events"
    "master.audiobus: loaded" "soundbank.soundeventbankmap: loaded"
    "music_loop.wav: 8.00 s at 22050 Hz, loudness 0\\.1[0-9]+" "footstep.wav: 0.18 s at 22050 Hz, loudness 0\\.[0-9]+"
    "door.wav: 1.30 s at 22050 Hz, loudness 0\\.[0-9]+" "pickup.wav: 0.40 s at 22050 Hz, loudness 0\\.[0-9]+")
# a jaw pose per phoneme and character
foreach(character hero keeper)
  foreach(phoneme AA EE I O U MM FV TH LL NN SH Default)
    list(APPEND expected "${character}_mouth_${phoneme}.anm: 1 s, 1 values")
  endforeach()
endforeach()
foreach(texture room_floor hall_floor door_wood table_wood chair_wood)
  list(APPEND expected "${texture}.d3dtx: 128 x 128, 8 levels")
endforeach()
foreach(texture room_wall hall_wall door_brass key_brass lamp_brass lamp_flame note_paper hero_cloth hero_skin keeper_cloth keeper_skin
                face_eye face_mouth)
  list(APPEND expected "${texture}.d3dtx: 64 x 64, 7 levels")
endforeach()
foreach(texture cursor_normal cursor_select cursor_wait)
  list(APPEND expected "${texture}.d3dtx: 32 x 32, 6 levels")
endforeach()
list(APPEND expected "dust_mote.d3dtx: 16 x 16, 5 levels")
foreach(material room_floor room_wall hall_floor hall_wall stairs_stone door_wood door_handle table_wood chair_wood key_brass lamp_brass
                 note_paper hero_cloth hero_skin keeper_cloth keeper_skin face_eye face_mouth)
  list(APPEND expected "${material}.prop: loaded")
endforeach()
# A voice and a mouth animation for every line of each language's database, as its record names them: the
# animation's phoneme keys on the twelve phonemes, in time order, the animation as long as the voice (10 ms).
foreach(database IN LISTS databases)
  file(READ ${database} json)
  string(JSON records GET "${json}" mLanguageResources "Stream Data" 0)
  foreach(index RANGE 1 ${records})
    string(JSON voice GET "${json}" mLanguageResources "#${index}" mhVoiceData)
    string(JSON mouth GET "${json}" mLanguageResources "#${index}" mhAnimation)
    string(REGEX REPLACE "^symbol:" "" voice "${voice}")
    string(REGEX REPLACE "^symbol:" "" mouth "${mouth}")
    list(APPEND expected "${voice}: ${sound}"
         "${mouth}: [0-9.]+ s, 1 values, [1-9][0-9]* phoneme keys in order, as long as its voice")
  endforeach()
endforeach()

foreach(pattern IN LISTS expected)
  set(found 0)
  foreach(line IN LISTS loaded)
    if(line MATCHES "^${pattern}$")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
  if(NOT found EQUAL 1)
    list(JOIN loaded "\n" shown)
    message(FATAL_ERROR "expected one line matching '${pattern}', found ${found}:\n${shown}")
  endif()
endforeach()
list(LENGTH expected want)
list(LENGTH loaded got)
if(NOT want EQUAL got)
  list(JOIN loaded "\n" shown)
  message(FATAL_ERROR "the game folder holds ${got} files, expected ${want}:\n${shown}")
endif()

# The walk boxes: each one floor whose triangles meet at shared edges (a vertex inside another triangle's edge
# joins nothing there, and walkers go the long way round). The room's path from the middle of the floor to
# the back wall beside the door passes the keeper (standing at 0.2, -1.3) on the short side, not through him.
file(GLOB walkboxes ${DEMO}/content/*.wbox.json)
file(MAKE_DIRECTORY ${WORK}/walk)
execute_process(COMMAND ${VHCONTENT} build ${WORK}/walk ${walkboxes} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the walk boxes do not build (exit ${rc}): ${err}")
endif()
execute_process(COMMAND ${CHECK} ${WORK}/walk RESULT_VARIABLE rc OUTPUT_VARIABLE floors ERROR_VARIABLE err)
string(REGEX REPLACE "\n$" "" floors "${floors}")
string(REPLACE "\n" ";" floors "${floors}")
list(LENGTH walkboxes want)
set(found 0)
foreach(line IN LISTS floors)
  if(line MATCHES "^[a-z]+\\.wbox: [0-9]+ triangles, 1 piece, 0 vertices inside an edge$")
    math(EXPR found "${found} + 1")
  endif()
endforeach()
if(NOT rc EQUAL 0 OR NOT found EQUAL want)
  message(FATAL_ERROR "walk boxes that are not one joined floor (exit ${rc}): ${floors} ${err}")
endif()
# The path the walk boxes give from (x0, z0) to (x1, z1): at most max_length long and nowhere nearer than
# min_nearest to the point (px, pz), `what`.
function(check_walk box x0 z0 x1 z1 px pz max_length min_nearest what)
  execute_process(COMMAND ${CHECK} --path ${WORK}/walk/${box}.wbox ${x0} ${z0} ${x1} ${z1} ${px} ${pz}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE walked ERROR_VARIABLE err)
  string(STRIP "${walked}" walked)
  string(REPLACE " " ";" walked "${walked}")
  list(GET walked 0 length)
  list(GET walked 1 nearest)
  if(NOT rc EQUAL 0 OR length GREATER ${max_length} OR nearest LESS ${min_nearest})
    message(FATAL_ERROR "the ${box}'s path from (${x0}, ${z0}) to (${x1}, ${z1}): ${length} m long, ${nearest} m from ${what} (exit ${rc}) ${err}")
  endif()
endfunction()
# The straight line is 2.6 m; round the keeper's 0.45 m clearance about 2.8 m.
check_walk(room 0.2 0.2 0.25 -2.4 0.2 -1.3 3.2 0.4 "the keeper")
# The hall's stairs (x -1.8 to -0.6, z -3.8 to -2.2) are left out of its floor: from their foot to the floor
# beside their top step the path goes round their front corner, never within 0.45 m of (-0.9, -2.5), a point
# on their lowest steps (a path that cut across them would pass it at 0.14 m).
check_walk(hall -1.2 -1.5 -0.3 -3.5 -0.9 -2.5 3.0 0.45 "the stairs' steps")

# The generator again: the same files, the same bytes.
file(MAKE_DIRECTORY ${WORK}/again)
execute_process(COMMAND ${GENERATOR} ${WORK}/again RESULT_VARIABLE rc)
file(GLOB again RELATIVE ${WORK}/again ${WORK}/again/*)
file(GLOB first RELATIVE ${SOURCES} ${SOURCES}/*)
list(REMOVE_ITEM first soundbank.json)
if(NOT rc EQUAL 0 OR NOT again STREQUAL first)
  message(FATAL_ERROR "the second generator run (exit ${rc}) wrote other files: ${again}\nthe first: ${first}")
endif()
foreach(file IN LISTS again)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCES}/${file} ${WORK}/again/${file} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${file}: two generator runs differ")
  endif()
endforeach()
