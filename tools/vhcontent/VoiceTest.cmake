# vhcontent voice: lines in English and German spoken by espeak-ng; the tool reads each file back through
# the engine's sound decoder and reports its length, rate and loudness (RMS of the decoded samples); the
# file is a 16-bit mono PCM WAV; two syntheses byte-identical; refusals in one line, nothing written. With
# --phonemes the WAV is the same and a mouth animation comes beside it (the tool reads it back: keys in time
# order within the voice, on the twelve phonemes), at least one key a word, the same bytes twice; with
# --phonemes-delay the keys come that much later.
# Arguments: VHCONTENT (the tool), WORK (a scratch folder).
cmake_policy(SET CMP0007 NEW)  # list() keeps empty elements (cases without options)
include(${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
vhcontent_prepare(out again refused)

# output | text | options | the length as the decoder read it (a regular expression over seconds)
set(cases
    "hello.wav|Hello there, traveller.||1\\.[2-9][0-9]"
    "hallo.wav|Guten Tag, Reisender. Schöne Grüße.|--language de|2\\.[0-9][0-9]"
    "slow.wav|Hello there, traveller.|--speed 80|[2-3]\\.[0-9][0-9]")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 out)
  list(GET case 1 text)
  list(GET case 2 options)
  list(GET case 3 seconds)
  separate_arguments(options)
  execute_process(COMMAND ${VHCONTENT} voice ${WORK}/out/${out} "${text}" ${options} RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
  # Speech is loud enough to hear: an RMS of at least 0.02 of full scale.
  if(NOT rc EQUAL 0 OR NOT said MATCHES "${out}: ${seconds} s at 22050 Hz, loudness 0\\.([1-9]|0[2-9])[0-9]* \\(RMS\\)")
    message(FATAL_ERROR "${out}: exit ${rc}, expected ${seconds} s of sound, got: ${said}${err}")
  endif()
  file(READ ${WORK}/out/${out} header LIMIT 44 HEX)
  # RIFF, WAVE, a 16-byte fmt chunk: PCM, one channel, 22050 Hz, 44100 bytes a second, 2-byte frames, 16 bits
  if(NOT header MATCHES "^52494646........57415645666d742010000000010001002256000044ac000002001000646174")
    message(FATAL_ERROR "${out}: not a 16-bit mono PCM WAV at 22050 Hz: ${header}")
  endif()
  execute_process(COMMAND ${VHCONTENT} voice ${WORK}/again/${out} "${text}" ${options} RESULT_VARIABLE rc OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/${out} ${WORK}/again/${out} RESULT_VARIABLE same)
  if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
    message(FATAL_ERROR "${out}: two syntheses differ (exit ${rc})")
  endif()
endforeach()
# The language changes the speech: the same words in two voices differ.
execute_process(COMMAND ${VHCONTENT} voice ${WORK}/again/hello.wav "Hello there, traveller." --language de OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/hello.wav ${WORK}/again/hello.wav RESULT_VARIABLE same)
if(same EQUAL 0)
  message(FATAL_ERROR "hello.wav: English and German speak the same")
endif()

# Mouth animations: output | text | language | words.
set(mouths
    "hello|Hello there, traveller.|en|3"
    "hallo|Guten Tag, Reisender. Schöne Grüße.|de|5")
foreach(case IN LISTS mouths)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 text)
  list(GET case 2 language)
  list(GET case 3 words)
  foreach(folder out again)
    file(MAKE_DIRECTORY ${WORK}/${folder}/mouth)
    execute_process(COMMAND ${VHCONTENT} voice ${WORK}/${folder}/mouth/${name}.wav "${text}" --language ${language}
                            --phonemes ${WORK}/${folder}/mouth/${name}.anm
                    RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT said MATCHES "${name}\\.anm: ([0-9]+) phoneme keys over [0-9.]+ s")
      message(FATAL_ERROR "${name}.anm: exit ${rc}: ${said}${err}")
    endif()
    if(CMAKE_MATCH_1 LESS ${words})
      message(FATAL_ERROR "${name}.anm: ${CMAKE_MATCH_1} keys for ${words} words")
    endif()
  endforeach()
  execute_process(COMMAND ${VHCONTENT} voice ${WORK}/again/mouth/${name}_plain.wav "${text}" --language ${language} OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/mouth/${name}.wav ${WORK}/again/mouth/${name}_plain.wav
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}.wav: the phonemes change the speech")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/mouth/${name}.anm ${WORK}/again/mouth/${name}.anm
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}.anm: two syntheses differ")
  endif()
endforeach()

# A mouth made to wait for its voice (--phonemes-delay 0.1): the same keys, each 0.1 s later (in whole
# milliseconds of the stored times), the speech unchanged.
execute_process(COMMAND ${VHCONTENT} voice ${WORK}/again/mouth/late.wav "Hello there, traveller."
                        --phonemes ${WORK}/again/mouth/late.anm --phonemes-delay 0.1 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/mouth/hello.wav ${WORK}/again/mouth/late.wav RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  message(FATAL_ERROR "late.anm: exit ${rc}, the speech the same: ${same}: ${err}")
endif()
function(mouth_key_ms file index out)
  execute_process(COMMAND ${VHCONTENT} describe Animation ${file} OUTPUT_VARIABLE json RESULT_VARIABLE rc)
  string(JSON time ERROR_VARIABLE missing GET "${json}" "#1" mSamples DCArray ${index} mTime)
  if(NOT rc EQUAL 0 OR missing OR NOT time MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    message(FATAL_ERROR "${file}: no key ${index}: ${missing} ${time}")
  endif()
  string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 ms)
  math(EXPR ms "${CMAKE_MATCH_1} * 1000 + 1${ms} - 1000")
  set(${out} ${ms} PARENT_SCOPE)
endfunction()
# (Key 0 is the silent rest before the first sound, at 0 in both.)
foreach(index 1 2 3)
  mouth_key_ms(${WORK}/out/mouth/hello.anm ${index} plain)
  mouth_key_ms(${WORK}/again/mouth/late.anm ${index} late)
  math(EXPR later "${late} - ${plain}")
  if(later LESS 99 OR later GREATER 101)
    message(FATAL_ERROR "late.anm: key ${index} at ${late} ms, the plain mouth's at ${plain} ms")
  endif()
endforeach()

# Refusals: output | text | options | exit status | the message (a regular expression).
string(ASCII 1 control)
set(refusals
    "a.wav|Hello|--language zz|1|vhcontent: .*/a.wav: espeak-ng has no voice for the language 'zz'"
    "a.wav|a${control}b||2|vhcontent voice: TEXT must be UTF-8 of 1 to 4096 bytes without control characters.*"
    "a.wav|Hello|--speed 9000|2|vhcontent voice: --speed '9000' is not a whole number of words a minute from 80 to 450.*"
    "a.wav|Hello|--language ../x|2|vhcontent voice: --language '../x' is not a language name.*"
    "..|Hello||2|vhcontent voice: '.*/refused/..' does not end in a resource name.*"
    "a.wav|Hello|--phonemes mouth.wav|2|vhcontent voice: --phonemes 'mouth.wav' does not end in an animation name.*"
    "a.wav|Hello|--phonemes a.anm --phonemes-delay 1.5|2|vhcontent voice: --phonemes-delay '1.5' is not a number of seconds from 0 to 1 with --phonemes.*"
    "a.wav|Hello|--phonemes-delay 0.1|2|vhcontent voice: --phonemes-delay '0.1' is not a number of seconds from 0 to 1 with --phonemes.*")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 out)
  list(GET case 1 text)
  list(GET case 2 options)
  list(GET case 3 status)
  list(GET case 4 pattern)
  separate_arguments(options)
  vhcontent_expect_refusal(${status} "${pattern}" ${WORK}/refused ${VHCONTENT} voice ${WORK}/refused/${out} "${text}" ${options})
endforeach()
