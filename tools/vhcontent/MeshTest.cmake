# vhcontent mesh: glTF models made by vhcontent_test_sources converted (the tool reads each file back
# through the engine's loader before it succeeds), then read again by `describe D3DMesh FILE` (the
# loader's values as one stream: bounds, vertex count); the skinned mesh's weights and bone indices found in
# its vertex bytes; two conversions byte-identical; damaged models refused in one line, nothing written.
# Then the committed models of tests/tools/models (make_models.py there), one case each of what a model's
# scene and images may do.
# Arguments: VHCONTENT (the tool), SOURCES (vhcontent_test_sources), MODELS (tests/tools/models), WORK (a
# scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (cases without options)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(out again refused scene/a scene/b scene/c)

# source | what the loaded mesh shows (regular expressions over its values without blanks)
set(cases
    # the whole box and sphere; 8 vertices; batches {usage, first and last vertex, start, triangles, texture
    # index, material, bone palette, local transform}: 0-3 from 0 (2, material 0), 4-6 from 6 (1, material 1)
    "quad.gltf|,0,0,0,2,1,4,1,0.5,2,2.291288,|\"[^\"]+\",8,|,0,0,3,0,2,-1,0,-1,-1,.*,0,4,6,6,1,-1,1,-1,-1,"
    # 3 vertices; one deformed batch on bone palette 0
    "skin.glb|,0,0,0,1,2,0,0.5,1,0,1.118034,|\"[^\"]+\",3,|,1,0,2,0,1,-1,-1,0,-1,")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name)
  string(REGEX REPLACE "\\.[a-z]+$" ".d3dmesh" out "${name}")
  execute_process(COMMAND ${VHCONTENT} mesh ${WORK}/src/${name} ${WORK}/out/${out} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit ${rc}: ${err}")
  endif()
  execute_process(COMMAND ${VHCONTENT} describe D3DMesh ${WORK}/out/${out} RESULT_VARIABLE rc OUTPUT_VARIABLE loaded ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]" "" loaded "${loaded}")
  foreach(expected IN LISTS case)
    if(NOT rc EQUAL 0 OR NOT loaded MATCHES "${expected}")
      message(FATAL_ERROR "${name}: the loaded mesh lacks ${expected} (exit ${rc}): ${err}\n${loaded}")
    endif()
  endforeach()
  execute_process(COMMAND ${VHCONTENT} mesh ${WORK}/src/${name} ${WORK}/again/${out} RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/${out} ${WORK}/again/${out} RESULT_VARIABLE same)
  if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
    message(FATAL_ERROR "${name}: two conversions differ (exit ${rc})")
  endif()
endforeach()
# The quad's materials beside it, read by the engine's loader; stone's base-colour PNG converted.
foreach(file stone.prop moss.prop)
  execute_process(COMMAND ${VHCONTENT} describe PropertySet ${WORK}/out/${file} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file}: not read back (exit ${rc}): ${err}")
  endif()
endforeach()
file(SIZE ${WORK}/out/stone.prop with_texture)
file(SIZE ${WORK}/out/moss.prop without)
if(NOT EXISTS ${WORK}/out/colours.d3dtx OR NOT with_texture GREATER without)
  message(FATAL_ERROR "stone.prop does not name its converted texture colours.d3dtx")
endif()
# The middle vertex of the skinned triangle: weights 0.5, 0.5, 0, 0 and bones 0, 1, 0, 0 side by side.
file(READ ${WORK}/out/skin.d3dmesh hex HEX)
if(NOT hex MATCHES "0000003f0000003f000000000000000000010000")
  message(FATAL_ERROR "skin.d3dmesh: the half-and-half vertex's weights and bones are not stored")
endif()

# The same triangle in small types: texture coordinates (1, 0), weights 1, 0, 0, 0 and bones 1, 0, 0, 0 of
# every vertex as floats and bytes after its position.
execute_process(COMMAND ${VHCONTENT} mesh ${WORK}/src/packed.glb ${WORK}/out/packed.d3dmesh RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${WORK}/out/packed.d3dmesh hex HEX)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "0000803f000000000000803f00000000000000000000000001000000")
  message(FATAL_ERROR "packed.glb: exit ${rc}, its normalized bytes and short joints are not stored as read: ${err}")
endif()

# One view holding every attribute with gaps that read as floats not a number: the gaps are no attribute's,
# so the model converts; vertex 2 holds (1, 1, 0), normal (0, 0, 1), texture coordinates (1, 1), weights
# (1, 0, 0, 0) and bones (1, 0, 0, 0) in that order.
execute_process(COMMAND ${VHCONTENT} mesh ${WORK}/src/gapped.glb ${WORK}/out/gapped.d3dmesh RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${WORK}/out/gapped.d3dmesh hex HEX)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "0000803f0000803f0000000000000000000000000000803f0000803f0000803f0000803f00000000000000000000000001000000")
  message(FATAL_ERROR "gapped.glb: exit ${rc}, its vertices are not stored as read: ${err}")
endif()

# Every attribute packed in a view of its own: vertices 2 and 3 (the last) as read, each position, normal,
# texture coordinates, weights and bones in that order.
execute_process(COMMAND ${VHCONTENT} mesh ${WORK}/src/skinquad.glb ${WORK}/out/skinquad.d3dmesh RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${WORK}/out/skinquad.d3dmesh hex HEX)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "0000803f0000803f0000000000000000000000000000803f0000803f0000803f0000003f0000003f000000000000000000010000000000000000803f0000000000000000000000000000803f000000000000803f0000803f00000000000000000000000000010000")
  message(FATAL_ERROR "skinquad.glb: exit ${rc}, its vertices are not stored as read: ${err}")
endif()

# Refusals: source | output | exit status | the message (a regular expression).
set(refusals
    "cutbuffer.gltf|a.d3dmesh|1|vhcontent: .*/cutbuffer.gltf: File size mismatch : .*cutbuffer.bin, requestedBytes 140, but got 100"
    "pastview.gltf|a.d3dmesh|1|vhcontent: .*/pastview.gltf: accessor 0 .POSITION of mesh 0, primitive 0.: 5 elements need 60 bytes of buffer view 0, which holds 48: truncated"
    "escape.gltf|a.d3dmesh|1|vhcontent: .*/escape.gltf: names the file '../quad.bin', which is not a bare name beside it"
    "pastindex.glb|a.d3dmesh|1|vhcontent: .*/pastindex.glb: indices of mesh 0, primitive 0: index 2 is 3, past the 3 vertices"
    "gappednormal.glb|a.d3dmesh|1|vhcontent: .*/gappednormal.glb: accessor 1 .NORMAL of mesh 0, primitive 0.: holds a value that is not a finite number"
    "gappedfirstnormal.glb|a.d3dmesh|1|vhcontent: .*/gappedfirstnormal.glb: accessor 1 .NORMAL of mesh 0, primitive 0.: holds a value that is not a finite number"
    "gappedtexcoord.glb|a.d3dmesh|1|vhcontent: .*/gappedtexcoord.glb: accessor 2 .TEXCOORD_0 of mesh 0, primitive 0.: holds a value that is not a finite number"
    "gappedweight.glb|a.d3dmesh|1|vhcontent: .*/gappedweight.glb: accessor 3 .WEIGHTS_0 of mesh 0, primitive 0.: holds a value that is not a finite number"
    "gappedjoint.glb|a.d3dmesh|1|vhcontent: .*/gappedjoint.glb: JOINTS_0: joint 2 is past the skin's 2 joints"
    "gappedindex.glb|a.d3dmesh|1|vhcontent: .*/gappedindex.glb: indices of mesh 0, primitive 0: index 7 is 4, past the 4 vertices"
    "nanquad.gltf|a.d3dmesh|1|vhcontent: .*/nanquad.gltf: accessor 0 .POSITION of mesh 0, primitive 0.: holds a value that is not a finite number"
    "dullmoss.gltf|a.d3dmesh|1|vhcontent: .*/dullmoss.gltf: material 1: its specularColor is not three numbers in .0, 16."
    "colours.png|a.d3dmesh|1|vhcontent: .*/colours.png: .*"
    "quad.gltf|..|2|vhcontent mesh: '.*/refused/..' does not end in a resource name.*")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 output)
  list(GET case 2 status)
  list(GET case 3 pattern)
  vhcontent_expect_refusal(${status} "${pattern}" ${WORK}/refused ${VHCONTENT} mesh ${WORK}/src/${name} ${WORK}/refused/${output})
endforeach()

# The models' scenes as shown and their files beside the mesh, in order, each into a folder of the work's:
# model | folder | what the loaded mesh shows (its whole box and sphere, its vertex count), or "!" and the
# one-line refusal (nothing written into the folder) | files the folder then holds.
set(scene_cases
    # a triangle shown twice (moved; moved, turned half about y and scaled twice): both, placed
    "twice.gltf|a|,-2,0,0,2,2,0,0,1,0,2.236068,.*\"[^\"]+\",6,|twice_material0.prop"
    # a quad turned a quarter about x in a moved parent: it lies in x and z, one up
    "turned.gltf|a|,0,1,0,1,1,1,0.5,1,0.5,0.70710677,.*\"[^\"]+\",4,|turned_material0.prop,twice_material0.prop"
    # converted again: its own material is replaced
    "twice.gltf|a|\"[^\"]+\",6,|twice_material0.prop"
    # two scenes: only the default one's (the second) mesh
    "scenes.gltf|a|,0,0,1,4,4,1,2,2,1,2.828427,.*\"[^\"]+\",3,|"
    # a skinned triangle under a z-up root: standing along y, as the format's skinning poses it at rest
    "rigged.glb|a|,0,0,0,1,2,0,0.5,1,0,1.118034,.*\"[^\"]+\",3,|"
    "scaledroot.glb|a|!vhcontent: .*/scaledroot.glb: node 0 .'Armature'.: its scale .2, 2, 2. places skin 0's joints, and the engine's bones have no scale|"
    "posed.glb|a|!vhcontent: .*/posed.glb: skin 0: the inverse bind matrix of joint node 3 .'knee'. does not fit its rest placement as the first joint's does: the nodes are not in the pose the mesh was bound in|"
    # the base colour percent-encoded, in a data URI, in a .glb's buffer view
    "spaced.gltf|a|\"[^\"]+\",3,|spaced name.d3dtx,spaced.prop"
    "inline.gltf|b|\"[^\"]+\",3,|inline_image0.d3dtx,paint.prop"
    # its material "paint" is inline.gltf's there
    "held.glb|b|!vhcontent: .*/b/paint.prop: is there already and the mesh at '.*/b/held.d3dmesh' does not name it .another model's file..: not replaced, nothing written|"
    "held.glb|c|\"[^\"]+\",3,|held_image0.d3dtx,paint.prop"
    "badpercent.gltf|a|!vhcontent: .*/badpercent.gltf: image 0 .the base colour of material 0.: its uri 'spaced%2' has a '%' without two hex digits|"
    "compressed.gltf|a|!vhcontent: .*/compressed.gltf: it requires the extension 'KHR_draco_mesh_compression' .extensionsRequired., which is not read here|")
foreach(case IN LISTS scene_cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 folder)
  list(GET case 2 expected)
  list(GET case 3 files)
  string(REPLACE "," ";" files "${files}")
  string(REGEX REPLACE "\\.[a-z]+$" ".d3dmesh" out "${name}")
  set(dir ${WORK}/scene/${folder})
  file(GLOB before ${dir}/*)
  execute_process(COMMAND ${VHCONTENT} mesh ${MODELS}/${name} ${dir}/${out} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX REPLACE "\n$" "" err "${err}")
  if(expected MATCHES "^!")
    string(SUBSTRING "${expected}" 1 -1 pattern)
    file(GLOB after ${dir}/*)
    if(NOT rc EQUAL 1 OR err MATCHES "\n" OR NOT err MATCHES "^${pattern}$" OR NOT "${before}" STREQUAL "${after}")
      message(FATAL_ERROR "${name} into ${folder}: exit ${rc}, expected 1, one line matching '${pattern}' and nothing written, got:\n${err}")
    endif()
    continue()
  endif()
  execute_process(COMMAND ${VHCONTENT} describe D3DMesh ${dir}/${out} OUTPUT_VARIABLE loaded RESULT_VARIABLE described)
  string(REGEX REPLACE "[ \n]" "" loaded "${loaded}")
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT described EQUAL 0 OR NOT loaded MATCHES "${expected}")
    message(FATAL_ERROR "${name} into ${folder}: exit ${rc}, the loaded mesh lacks ${expected}: ${err}\n${loaded}")
  endif()
  foreach(file IN LISTS files)
    if(NOT EXISTS "${dir}/${file}")
      message(FATAL_ERROR "${name} into ${folder}: ${file} is not there")
    endif()
  endforeach()
endforeach()
# The skinned triangle's middle vertex placed as the format's skinning places it, (1, 1, 0), its weights
# 0.5, 0.5, 0, 0 and bones 0, 1, 0, 0 after it.
file(READ ${WORK}/scene/a/rigged.d3dmesh hex HEX)
if(NOT hex MATCHES "0000803f0000803f000000000000003f0000003f000000000000000000010000")
  message(FATAL_ERROR "rigged.d3dmesh: the middle vertex is not at its rest pose (1, 1, 0)")
endif()
# A file the mesh at OUT names is its own: replaced even when its bytes are not what the mesh writes now.
file(WRITE ${WORK}/scene/a/spaced.prop "stale")
execute_process(COMMAND ${VHCONTENT} mesh ${MODELS}/spaced.gltf ${WORK}/scene/a/spaced.d3dmesh RESULT_VARIABLE rc ERROR_VARIABLE err)
file(SIZE ${WORK}/scene/a/spaced.prop size)
if(NOT rc EQUAL 0 OR size EQUAL 5)
  message(FATAL_ERROR "spaced.gltf: its own material was not replaced (exit ${rc}): ${err}")
endif()
# What the mesh does not carry, named in one note: the model still converts, as its base shape.
execute_process(COMMAND ${VHCONTENT} mesh ${MODELS}/morphed.gltf ${WORK}/scene/a/morphed.d3dmesh RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "^vhcontent: note: [^\n]*/morphed.gltf: not carried: the morph targets of mesh 0 .its base shape is stored, not a weighted one., the vertex colours of mesh 0\n$")
  message(FATAL_ERROR "morphed.gltf: exit ${rc}, expected one note naming the morph targets and colours, got:\n${err}")
endif()
