# One voice line of a game's content (GameContent.cmake): the text file IN, its optional first lines
# "language: LANGUAGE" and "speed: WORDS", then the text (its line breaks read as spaces), spoken into the
# WAV file OUT by `vhcontent voice`.
# Arguments: VHCONTENT (the tool), IN, OUT.
file(READ ${IN} text)
set(options)
while(text MATCHES "^[ \t\r\n]*(language|speed):[ \t]*([^ \t\r\n]+)[ \t]*(\r?\n|$)")
  list(APPEND options --${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  string(LENGTH "${CMAKE_MATCH_0}" length)
  string(SUBSTRING "${text}" ${length} -1 text)
endwhile()
string(REGEX REPLACE "[ \t]*\r?\n[ \t]*" " " text "${text}")
string(STRIP "${text}" text)
execute_process(COMMAND ${VHCONTENT} voice ${OUT} "${text}" ${options} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IN}: vhcontent voice exited ${rc}")
endif()
