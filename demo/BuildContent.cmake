# Builds the demo game's folder from its sources (demo/README.md), in one pass:
#  1. the generator writes the models, images and sounds into SOURCES;
#  2. every model becomes "NAME.d3dmesh" (its materials and textures beside it); a character also becomes
#     "NAME.skl", "NAME_walk.anm", "NAME_idle.anm", "NAME_talk.anm" and a jaw pose per lip-sync phoneme,
#     "NAME_mouth_P.anm" (the phoneme tables in demo/content name them);
#  2a. the door becomes "door.skl" and its animations "door_open.anm" and "door_opened.anm"; its sound is
#     copied as "door_open.wav", which the door's chore plays;
#  3. the cursor images become "cursor_STATE.d3dtx" and the particle sheets "lamp_flame.d3dtx" and
#     "dust_mote.d3dtx" (sRGB, every level);
#  4. the music and effects become the sound banks of demo/sound/soundbank.json;
#  4a. the keeper's conversation, the generator's dialog graph source, becomes "keeper.dlog" (its exchanges
#     play the line chores of demo/content, built with the scenes);
#  5. each line of each language's lines ("demo_LANGUAGE.landb.json") its voice, the WAV its record names,
#     spoken in that language, and its mouth animation beside it, the animation its record names
#     ("mhAnimation": the line's phoneme keys, which lip sync turns into the speaker's jaw poses). (The databases themselves are plain JSON sources, built by
#     `vh_add_game_content` in demo/CMakeLists.txt.)
# Arguments: GENERATOR (vh_demo_assets), VHCONTENT, VHPACK, DEMO (the demo's source folder), SOURCES (a
# scratch folder for the generated sources), OUT (the folder it builds; both are emptied first, so that what
# OUT holds is exactly this run's work, which the content test checks). Every tool reads back what it wrote
# through the engine's loaders before it puts it in place; a refusal stops the build.
cmake_minimum_required(VERSION 3.20)

set(characters hero keeper)
set(models room hall door table chair key lamp stairs note ${characters})
set(phonemes AA EE I O U MM FV TH LL NN SH Default)
set(animations walk idle talk)
foreach(phoneme IN LISTS phonemes)
  list(APPEND animations mouth_${phoneme})
endforeach()
set(cursors normal select wait)
set(sheets lamp_flame dust_mote)
# A line's voice is heard a little after its line starts (the voice file is opened then, and the sound
# system starts it an audio update or two later: about 0.15 s at 20 frames a second, less at 60): the mouth
# waits 0.1 s, so that it moves with the voice rather than ahead of it.
set(mouth_delay 0.1)
set(voice_language_english en)
set(voice_language_german de)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "demo content: ${command}: exit ${rc}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SOURCES} ${OUT})
file(MAKE_DIRECTORY ${SOURCES} ${OUT})
run(${GENERATOR} ${SOURCES})

foreach(model IN LISTS models)
  run(${VHCONTENT} mesh ${SOURCES}/${model}.glb ${OUT}/${model}.d3dmesh)
endforeach()
# The door swings on a skeleton of its own: "door.skl", "door_open.anm" and "door_opened.anm".
run(${VHCONTENT} skeleton ${SOURCES}/door.glb ${OUT}/door.skl)
foreach(animation IN ITEMS open opened)
  run(${VHCONTENT} animation ${SOURCES}/door.glb ${OUT}/door_${animation}.anm --animation ${animation})
endforeach()
foreach(character IN LISTS characters)
  run(${VHCONTENT} skeleton ${SOURCES}/${character}.glb ${OUT}/${character}.skl)
  foreach(animation IN LISTS animations)
    run(${VHCONTENT} animation ${SOURCES}/${character}.glb ${OUT}/${character}_${animation}.anm --animation ${animation})
  endforeach()
endforeach()

foreach(cursor IN LISTS cursors)
  run(${VHCONTENT} texture ${SOURCES}/cursor_${cursor}.png ${OUT}/cursor_${cursor}.d3dtx --srgb)
endforeach()
# The particle sheets (the sprites "lamp_flame.sprite" and "dust_mote.sprite" in demo/content name them).
foreach(sheet IN LISTS sheets)
  run(${VHCONTENT} texture ${SOURCES}/${sheet}.png ${OUT}/${sheet}.d3dtx --srgb)
endforeach()

run(${VHCONTENT} build ${OUT} ${SOURCES}/keeper.dlog.json)

# The door's chore plays its sound as a file of its own (the bank's event is for the story's other uses).
file(COPY_FILE ${SOURCES}/door.wav ${OUT}/door_open.wav)
file(COPY ${DEMO}/sound/soundbank.json DESTINATION ${SOURCES})
run(${VHPACK} soundbank ${SOURCES}/soundbank.json ${OUT})

file(GLOB databases ${DEMO}/text/*/*.landb.json)
list(SORT databases)
foreach(database IN LISTS databases)
  string(REGEX REPLACE ".*_([a-z]+)\\.landb\\.json$" "\\1" language "${database}")
  set(voice ${voice_language_${language}})
  if(NOT voice)
    message(FATAL_ERROR "demo content: ${database}: no speech language for '${language}'")
  endif()
  file(READ ${database} json)
  string(JSON records GET "${json}" mLanguageResources "Stream Data" 0)
  foreach(index RANGE 1 ${records})
    string(JSON file GET "${json}" mLanguageResources "#${index}" mhVoiceData)
    string(JSON mouth GET "${json}" mLanguageResources "#${index}" mhAnimation)
    string(JSON text GET "${json}" mLanguageResources "#${index}" mLocalData DCArray 0 mText)
    string(REGEX REPLACE "^symbol:" "" file "${file}")
    string(REGEX REPLACE "^symbol:" "" mouth "${mouth}")
    run(${VHCONTENT} voice ${OUT}/${file} "${text}" --language ${voice} --phonemes ${OUT}/${mouth} --phonemes-delay ${mouth_delay})
  endforeach()
endforeach()
