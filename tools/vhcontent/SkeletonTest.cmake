# vhcontent skeleton and animation: the animated leg made by vhcontent_test_sources converted (the tool reads
# each file back through the engine's loader and evaluates every bone value at its keys before it
# succeeds), then read again by `describe` (the loader's values as one stream): bones in parent order with
# their rest placements, keys of the stepped, linear and cubic channels; two conversions byte-identical;
# refusals in one line, nothing written.
# Arguments: VHCONTENT (the tool), SOURCES (vhcontent_test_sources), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (cases without options)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(out again refused)

# The symbol of "hip" as the stream shows it.
set(hip "eQCh2NPzS\\+8=")
set(number "[^,]*")
# command | output | type | what the loaded file shows (regular expressions over its values without blanks)
set(cases
    # hip (listed last in the skin) first, at (0, 1, 5): the armature above it folded in; knee under hip,
    # foot under knee, each one up
    "skeleton|leg.skl|Skeleton|\"mEntries\":{\"StreamData\":\\[3\\]|\"mJointName\":\"${hip}\",${number},\"mParentIndex\":-1,${number},${number},\"mBoneLength\":1,\"mLocalPos\":{\"StreamData\":\\[0,1,5\\]}|\"mParentIndex\":0,${number},${number},\"mBoneLength\":1,\"mLocalPos\":{\"StreamData\":\\[0,1,0\\]}|\"mParentIndex\":1,${number},${number},\"mBoneLength\":0,"
    # the first animation: hip stepped up at 0.5 (not moved by the armature's channel), the knee turned
    # 90 degrees about z at 1 and back at 2
    "animation|walk.anm|Animation|\"mLength\":2,|\"mName\":\"${hip}\".*\"mTime\":0,\"mbInterpolateToNextKey\":false,\"mTangentMode\":1,\"mValue\":{\"mRot\":{\"StreamData\":\\[0,0,0,1\\]},\"mTrans\":{\"StreamData\":\\[0,1,5\\]}}},{\"mTime\":0.5,\"mbInterpolateToNextKey\":false,\"mTangentMode\":1,\"mValue\":{\"mRot\":{\"StreamData\":\\[0,0,0,1\\]},\"mTrans\":{\"StreamData\":\\[0,2,5\\]}}}.|\"mTime\":1,\"mbInterpolateToNextKey\":true,\"mTangentMode\":2,\"mValue\":{\"mRot\":{\"StreamData\":\\[0,0,0.7071067[0-9]*,0.7071067[0-9]*\\]},\"mTrans\":{\"StreamData\":\\[0,1,0\\]}}},{\"mTime\":2,"
    # "idle" by name: the foot's cubic spline sampled at quarters, 45 degrees halfway (flat tangents)
    "animation --animation idle|idle.anm|Animation|\"mLength\":0.5,|\"mTime\":0.25,\"mbInterpolateToNextKey\":true,\"mTangentMode\":2,\"mValue\":{\"mRot\":{\"StreamData\":\\[0.382683[0-9]*,0,0,0.92387[0-9]*\\]}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case command out type)
  separate_arguments(command)
  list(POP_FRONT command verb)
  execute_process(COMMAND ${VHCONTENT} ${verb} ${WORK}/src/walker.glb ${WORK}/out/${out} ${command} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${out}: exit ${rc}: ${err}")
  endif()
  execute_process(COMMAND ${VHCONTENT} describe ${type} ${WORK}/out/${out} RESULT_VARIABLE rc OUTPUT_VARIABLE loaded ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]" "" loaded "${loaded}")
  foreach(expected IN LISTS case)
    if(NOT rc EQUAL 0 OR NOT loaded MATCHES "${expected}")
      message(FATAL_ERROR "${out}: the loaded file lacks ${expected} (exit ${rc}): ${err}\n${loaded}")
    endif()
  endforeach()
  execute_process(COMMAND ${VHCONTENT} ${verb} ${WORK}/src/walker.glb ${WORK}/again/${out} ${command} RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/${out} ${WORK}/again/${out} RESULT_VARIABLE same)
  if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
    message(FATAL_ERROR "${out}: two conversions differ (exit ${rc})")
  endif()
endforeach()

# Refusals: command | source | output | exit status | the message (a regular expression).
set(refusals
    "skeleton|quad.gltf|a.skl|1|vhcontent: .*/quad.gltf: the model: has no skin"
    "skeleton|cutbuffer.gltf|a.skl|1|vhcontent: .*/cutbuffer.gltf: File size mismatch : .*"
    "animation|brokenwalker.glb|a.anm|1|vhcontent: .*/brokenwalker.glb: accessor 9 .output of animation 1, channel 0.: no such accessor"
    "animation --animation run|walker.glb|a.anm|1|vhcontent: .*/walker.glb: no animation 'run' .it has: walk, idle."
    "animation|skin.glb|a.anm|1|vhcontent: .*/skin.glb: has no animation"
    "animation|walker.glb|..|2|vhcontent animation: '.*/refused/..' does not end in a resource name.*")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case command name output status pattern)
  separate_arguments(command)
  list(POP_FRONT command verb)
  vhcontent_expect_refusal(${status} "${pattern}" ${WORK}/refused
                           ${VHCONTENT} ${verb} ${WORK}/src/${name} ${WORK}/refused/${output} ${command})
endforeach()
