# vhcontent texture: PNGs made by vhcontent_test_sources converted (the tool reads each file back through
# the engine's loader before it succeeds) and their texels checked in the stored levels (smallest level
# first, level 0 last, BGRA bytes, rows of width x 4 bytes); the level sizes seen in the bytes a chain adds;
# two conversions byte-identical; refusals one line each with nothing written.
# Arguments: VHCONTENT (the tool), SOURCES (vhcontent_test_sources), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (cases without options)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(out refused)

# The BGRA bytes of texel (x, y) of level `level` of a stored texture whose level sizes (width x height,
# level 0 first) are `sizes`.
function(texel file sizes level x y out)
  file(SIZE ${file} size)
  set(from_end 0)
  set(i 0)
  foreach(wh IN LISTS sizes)
    string(REPLACE "x" ";" wh "${wh}")
    list(GET wh 0 w)
    list(GET wh 1 h)
    math(EXPR from_end "${from_end} + ${w} * 4 * ${h}")
    if(i EQUAL level)
      set(width ${w})
      set(start ${from_end})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  math(EXPR at "${size} - ${start} + (${y} * ${width} + ${x}) * 4")
  file(READ ${file} hex OFFSET ${at} LIMIT 4 HEX)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# source | options | level sizes | level,x,y=BGRA ...
set(cases
    "colours||5x3,2x1|0,0,0=07020180 0,4,2=077aa1f9 1,1,0=073e79fb"
    "colours|--no-mips|5x3|0,1,1=073e29fd"
    "checker||2x2,1x1|0,1,0=ffffffff 1,0,0=808080ff"
    "checker|--srgb|2x2,1x1|1,0,0=bcbcbcff"
    "normals|--normal-map|2x2,1x1|0,0,0=8080ffff 0,1,0=ff8080ff 1,0,0=da80daff"
    "grey||2x2,1x1|0,1,0=646464ff 1,0,0=8b8b8bff")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 options)
  list(GET case 2 sizes)
  string(REPLACE "," ";" sizes "${sizes}")
  list(GET case 3 texels)
  math(EXPR n "${n} + 1")
  set(out ${WORK}/out/${n}.d3dtx)
  execute_process(COMMAND ${VHCONTENT} texture ${WORK}/src/${name}.png ${out} ${options} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} ${options}: exit ${rc}: ${err}")
  endif()
  string(REPLACE " " ";" texels "${texels}")
  foreach(check IN LISTS texels)
    string(REGEX MATCH "^([0-9]+),([0-9]+),([0-9]+)=(.*)$" m "${check}")
    texel(${out} "${sizes}" ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} got)
    if(NOT got STREQUAL CMAKE_MATCH_4)
      message(FATAL_ERROR "${name} ${options}: texel ${check}: found ${got}")
    endif()
  endforeach()
endforeach()

# The chain of colours.png adds its 2 x 1 level: 8 bytes of texels and a 20-byte region header.
file(SIZE ${WORK}/out/1.d3dtx with_mips)
file(SIZE ${WORK}/out/2.d3dtx without)
math(EXPR added "${with_mips} - ${without}")
if(NOT added EQUAL 28)
  message(FATAL_ERROR "the mip chain of colours.png adds ${added} bytes, not 28")
endif()

# What the loader read of the stored texture, shown by `describe`: its header and each level's size.
execute_process(COMMAND ${VHCONTENT} describe ZqTexture ${WORK}/out/1.d3dtx RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT said MATCHES "texture \"1.d3dtx\" .from \"colours.png\".: 5 x 3 texels, surface format 0, linear, 2 level.s.[^\n]*\n"
   OR NOT said MATCHES "level 0 .face 0.: 5 x 3 texels, 60 bytes, 20 bytes a row" OR NOT said MATCHES "level 1 .face 0.: 2 x 1 texels, 8 bytes")
  message(FATAL_ERROR "describe of a texture: exit ${rc}: ${err}\n${said}")
endif()

# Two conversions of one source give the same bytes.
file(MAKE_DIRECTORY ${WORK}/again)
execute_process(COMMAND ${VHCONTENT} texture ${WORK}/src/colours.png ${WORK}/again/1.d3dtx RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/1.d3dtx ${WORK}/again/1.d3dtx RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  message(FATAL_ERROR "two conversions of colours.png differ (exit ${rc})")
endif()

# Refusals: source | output | options | exit status | the message (a regular expression); nothing written.
set(refusals
    "wide.png|a.d3dtx||1|vhcontent: .*/wide.png: width 20000 is above 16384"
    "many.png|a.d3dtx||1|vhcontent: .*/many.png: 16384 x 8192 is more than 67108864 texels"
    "cut.png|a.d3dtx||1|vhcontent: .*/cut.png: truncated: the file ends at byte [0-9]+ within a chunk"
    "depth3.png|a.d3dtx||1|vhcontent: .*/depth3.png: IHDR: bit depth 3 is not one colour type 0 takes .1, 2, 4, 8, 16."
    "nodata.png|a.d3dtx||1|vhcontent: .*/nodata.png: no IDAT chunk before IEND: the file holds no pixel data"
    "missing.png|a.d3dtx||1|vhcontent: .*/missing.png: .*"
    "colours.png|a.d3dtx|--srgb,--normal-map|2|vhcontent texture: --srgb and --normal-map exclude .*"
    "colours.png|..||2|vhcontent texture: '.*/refused/..' does not end in a resource name.*"
    "colours.png|a.d3dtx|--mips=3|2|vhcontent texture: unknown option '--mips'.*")
file(WRITE ${WORK}/src/text.png "not an image")
list(APPEND refusals "text.png|a.d3dtx||1|vhcontent: .*/text.png: not a PNG file .no PNG signature.")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 output)
  list(GET case 2 options)
  string(REPLACE "," ";" options "${options}")
  list(GET case 3 status)
  list(GET case 4 pattern)
  vhcontent_expect_refusal(${status} "${pattern}" ${WORK}/refused
                           ${VHCONTENT} texture ${WORK}/src/${name} ${WORK}/refused/${output} ${options})
endforeach()
