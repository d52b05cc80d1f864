# vh_add_game_content: a small game folder of every source kind (a described type, a glTF model with its
# buffer and base-colour PNG, a skinned and animated .glb, a PNG, a font description, a voice line) built by
# a project of its own through the function; every output read back by the engine's loaders (`vhcontent
# describe`) or checked as a WAV; then the build's dependencies: nothing to do when nothing changed, a changed
# source rebuilds its own outputs only (a model also when its buffer changes), a changed tool rebuilds all.
# Arguments: VHCONTENT (the tool), SOURCES (vhcontent_test_sources), FIXTURES (tests/tools/content), MODELS
# (tests/tools/models), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(game project)
foreach(file quad.gltf quad.bin colours.png walker.glb checker.png)
  file(COPY_FILE ${WORK}/src/${file} ${WORK}/game/${file})
endforeach()
# From tests/tools/models: an animated model without a skin (a mesh, no skeleton or animation), an unnamed
# material's model, a base colour named percent-encoded.
foreach(file spinner.gltf spinner.bin twice.gltf twice.bin spaced.gltf spaced.bin "spaced name.png")
  file(COPY_FILE "${MODELS}/${file}" "${WORK}/game/${file}")
endforeach()
file(COPY_FILE ${FIXTURES}/project.prop.json ${WORK}/game/project.prop.json)
file(WRITE ${WORK}/game/sans.font.txt "file: DejaVuSans.ttf\nsize: 8\ncharacters: 65-90\n")
file(WRITE ${WORK}/game/greeting.wav.txt "language: de\nGuten Tag;\n  Reisender.\n")
# The tool behind a script of the test's own, which the test can change.
file(WRITE ${WORK}/vhcontent "#!/bin/sh\nexec '${VHCONTENT}' \"$@\"\n")
file(CHMOD ${WORK}/vhcontent PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
file(WRITE ${WORK}/project/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.20)\nproject(game_content_test NONE)\n"
     "set(VH_CONTENT_TOOL ${WORK}/vhcontent)\ninclude(${CMAKE_CURRENT_LIST_DIR}/GameContent.cmake)\n"
     "vh_add_game_content(content ${WORK}/game ${WORK}/out)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${WORK}/project -B ${WORK}/build RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fixture project does not configure (exit ${rc}): ${err}")
endif()

# Builds the fixture; the outputs whose steps ran (their "Building NAME" lines) must be exactly `expected`.
function(game_content_build expected)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
  string(REGEX MATCHALL "Building [^\n]+" ran "${said}")
  list(TRANSFORM ran REPLACE "^Building " "")
  list(SORT ran)
  list(SORT expected)
  if(NOT rc EQUAL 0 OR NOT "${ran}" STREQUAL "${expected}")
    message(FATAL_ERROR "build: exit ${rc}, built '${ran}', expected '${expected}':\n${said}${err}")
  endif()
  set(said "${said}" PARENT_SCOPE)
endfunction()

# Each step names its main output; the model's materials and base-colour texture come with its mesh.
set(steps checker.d3dtx greeting.wav project.prop quad.d3dmesh sans.font walker.skl walker_idle.anm walker_walk.anm
    spinner.d3dmesh twice.d3dmesh spaced.d3dmesh)
game_content_build("${steps}")

# type | file | what the loader shows (a regular expression over its values without blanks)
set(loaded
    "D3DMesh|quad.d3dmesh|\"[^\"]+\",8,"
    "PropertySet|stone.prop|."
    "PropertySet|moss.prop|."
    "PropertySet|twice_material0.prop|."
    "PropertySet|spaced.prop|."
    "PropertySet|project.prop|."
    "Skeleton|walker.skl|."
    "Animation|walker_walk.anm|."
    "Animation|walker_idle.anm|.")
foreach(case IN LISTS loaded)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 type)
  list(GET case 1 file)
  list(GET case 2 expected)
  execute_process(COMMAND ${VHCONTENT} describe ${type} ${WORK}/out/${file} RESULT_VARIABLE rc OUTPUT_VARIABLE values ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]" "" values "${values}")
  if(NOT rc EQUAL 0 OR NOT values MATCHES "${expected}")
    message(FATAL_ERROR "${file}: not read back as ${type} showing ${expected} (exit ${rc}): ${err}\n${values}")
  endif()
endforeach()
# Textures and fonts hand their texels to the video memory, so the tool's own read-back at writing is their
# check: the font's report of what its loader read, and the files in place.
if(NOT said MATCHES "sans.font: 27 glyphs on 1 page")
  message(FATAL_ERROR "sans.font: the loader's report is missing:\n${said}")
endif()
foreach(file colours.d3dtx checker.d3dtx "spaced name.d3dtx")
  if(NOT EXISTS "${WORK}/out/${file}")
    message(FATAL_ERROR "${file} was not built")
  endif()
endforeach()
file(READ ${WORK}/out/greeting.wav header LIMIT 12 HEX)
file(SIZE ${WORK}/out/greeting.wav size)
if(NOT header MATCHES "^52494646........57415645$" OR size LESS 22050)
  message(FATAL_ERROR "greeting.wav: not a WAV of at least half a second (${size} bytes): ${header}")
endif()

# Touches FILE so that its time stamp is newer than every file the build wrote. The kernel stamps files
# from a coarse clock, so a touch right after a build can carry the very stamp of the last outputs, and
# ninja does not rebuild an output exactly as new as its input; the touch is repeated until it is newer.
function(game_content_touch file)
  file(GLOB_RECURSE built ${WORK}/out/* ${WORK}/build/build.ninja)
  execute_process(COMMAND sh -c "f=\"$1\"; shift; n=0; touch \"$f\"; for b; do while ! /usr/bin/test \"$f\" -nt \"$b\"; do n=$((n+1)); [ $n -lt 5000 ] || exit 1; touch \"$f\"; done; done"
                          touch ${file} ${built} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} could not be made newer than the built files")
  endif()
endfunction()

game_content_build("")
# A source changed: its own outputs only. The model's buffer rebuilds the model's mesh.
game_content_touch(${WORK}/game/checker.png)
game_content_build(checker.d3dtx)
game_content_touch(${WORK}/game/quad.bin)
game_content_build(quad.d3dmesh)
game_content_touch(${WORK}/game/colours.png)
game_content_build(quad.d3dmesh)
game_content_touch(${WORK}/game/greeting.wav.txt)
game_content_build(greeting.wav)
# The .glb changed: CMake reads it again (its animations may have changed), and its steps run.
game_content_touch(${WORK}/game/walker.glb)
game_content_build("walker.skl;walker_idle.anm;walker_walk.anm")
game_content_touch(${WORK}/vhcontent)
game_content_build("${steps}")
