# vhcontent font: a TrueType font of the distribution (FONT, installed by scripts/setup) rasterized; the
# tool reads the file back through the engine's font loader (metrics, pages, every glyph) and reports what
# it read; two conversions byte-identical; a character the font lacks reported in one note; refusals in one
# line, nothing written.
# Arguments: VHCONTENT (the tool), SOURCES (vhcontent_test_sources), FONT (a .ttf), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (cases without options)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(out again refused)
if(NOT EXISTS ${FONT})
  message(FATAL_ERROR "${FONT} is missing (scripts/setup installs fonts-dejavu-core)")
endif()

# options | what the loaded font shows
set(cases
    # printable ASCII and Latin-1 and the missing-glyph image: 95 + 96 + 1 glyphs on one page
    "--size 20|192 glyphs on 1 page.s. of 256 x 256 texels, line height 23, base 19, advance of M 17"
    # a few capitals at a small size: the smallest page
    "--size 8 --characters 65-90|27 glyphs on 1 page.s. of 64 x 64 texels, line height 9, base 8, advance of M 7"
    # many characters at a large size: more than one page of the largest side
    "--size 256 --characters 32-126,160-383|on [2-9] page.s. of 2048 x 2048 texels")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 options)
  list(GET case 1 expected)
  separate_arguments(options)
  execute_process(COMMAND ${VHCONTENT} font ${FONT} ${WORK}/out/sans.font ${options} RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT said MATCHES "sans.font: .*${expected}")
    message(FATAL_ERROR "font ${options}: exit ${rc}, expected '${expected}', got: ${said}${err}")
  endif()
  execute_process(COMMAND ${VHCONTENT} font ${FONT} ${WORK}/again/sans.font ${options} RESULT_VARIABLE rc OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/sans.font ${WORK}/again/sans.font RESULT_VARIABLE same)
  if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
    message(FATAL_ERROR "font ${options}: two conversions differ (exit ${rc})")
  endif()
endforeach()

# The font as its loader read it, shown by `describe`: its glyphs and metrics, each page's header and level.
execute_process(COMMAND ${VHCONTENT} describe Font ${WORK}/out/sans.font RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT said MATCHES "^font \"sans\": [0-9]+ glyphs on [2-9] page.s., line height [0-9.]+, base [0-9.]+, UTF-8 text\n"
   OR NOT said MATCHES "  texture \"sans_page1.d3dtx\" [^\n]*: 2048 x 2048 texels, [^\n]*\n    level 0 .face 0.: 2048 x 2048 texels, 16777216 bytes")
  message(FATAL_ERROR "describe of a font: exit ${rc}: ${err}\n${said}")
endif()

# A character the font has no glyph for: one note, the font still written.
execute_process(COMMAND ${VHCONTENT} font ${FONT} ${WORK}/out/cjk.font --characters 65,0x4E00,0x4E01 RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "^vhcontent: note: .*: no glyph for 2 of the characters asked for .U.4E00, U.4E01.[^\n]*\n$"
   OR NOT EXISTS ${WORK}/out/cjk.font)
  message(FATAL_ERROR "missing glyphs: exit ${rc}, expected one note: ${err}")
endif()

# Refusals: source | output | options | exit status | the message (a regular expression).
set(refusals
    "${WORK}/src/colours.png|a.font||1|vhcontent: .*/colours.png: not a font FreeType reads .error [0-9]+."
    "${WORK}/src/none.ttf|a.font||1|vhcontent: .*/none.ttf: no such file"
    "${FONT}|a.font|--size 3|2|vhcontent font: --size '3' is not a whole number of pixels from 4 to 256.*"
    "${FONT}|a.font|--characters 9-5|2|vhcontent font: --characters: '9-5' is not a list of codes .*"
    "${FONT}|a.font|--characters 0-0x10FFFF|2|vhcontent font: --characters: more than 65536 characters.*"
    "${FONT}|..||2|vhcontent font: '.*/refused/..' does not end in a resource name.*")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 source)
  list(GET case 1 output)
  list(GET case 2 options)
  list(GET case 3 status)
  list(GET case 4 pattern)
  separate_arguments(options)
  vhcontent_expect_refusal(${status} "${pattern}" ${WORK}/refused ${VHCONTENT} font ${source} ${WORK}/refused/${output} ${options})
endforeach()
