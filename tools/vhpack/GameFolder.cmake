# vh_add_game_folder(TARGET SOURCE_DIR OUTPUT_DIR [SCENES NAME...] [CAPTION TEXT] [FONTS NAME...]
#                    [BACKGROUND R,G,B])
# Builds a game-data folder from its sources: every "*.lua" file below SOURCE_DIR is enciphered by
# `vhpack script` (the engine loads only enciphered scripts), every folder that holds a "soundbank.json"
# becomes the sound banks `vhpack soundbank` builds from it (its own files are not copied), every other
# file is copied; the folder structure is kept. Each NAME after SCENES becomes "NAME.scene" in OUTPUT_DIR,
# written by `vhpack scene` (one camera agent "cam_NAME", with the camera module's set beside it); with
# CAPTION each scene also gets a caption agent "caption_NAME" showing TEXT (`vhpack scene --caption`, the
# styled-text module's set beside it).
# Each NAME after FONTS becomes "NAME.font" in OUTPUT_DIR, the engine's built-in bitmap font written by
# `vhpack font` (the engine draws its debug and overlay text with "default.font").
# BACKGROUND writes the game's own preferences, "project.prop" in OUTPUT_DIR (`vhpack prefs`), with that
# "Background Color". TARGET is part of the default build. With sound banks, TARGET_sound builds them alone
# (what a test that reads only them waits for: no other tool's build).
# Files are found when CMake configures (CONFIGURE_DEPENDS re-runs it when files come or go); a file
# removed from the sources is not removed from OUTPUT_DIR.
function(vh_add_game_folder target source_dir output_dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "BACKGROUND;CAPTION" "SCENES;FONTS")
  file(GLOB_RECURSE files RELATIVE ${source_dir} CONFIGURE_DEPENDS ${source_dir}/*)
  set(outputs)
  set(sound_dirs)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    if(name STREQUAL "soundbank.json")
      get_filename_component(dir ${file} DIRECTORY)
      list(APPEND sound_dirs "${dir}")
    endif()
  endforeach()
  set(sound_outputs)
  foreach(dir IN LISTS sound_dirs)
    set(in_dir ${source_dir}/${dir})
    set(out_dir ${output_dir}/${dir})
    file(GLOB dir_files CONFIGURE_DEPENDS ${in_dir}/*)
    set(out "${out_dir}/Master Bank.bank")
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                       COMMAND vhpack soundbank ${in_dir}/soundbank.json ${out_dir}
                       DEPENDS ${dir_files} vhpack
                       COMMENT "Building the sound banks of ${dir}" VERBATIM)
    list(APPEND sound_outputs ${out})
  endforeach()
  foreach(file IN LISTS files)
    set(in ${source_dir}/${file})
    set(out ${output_dir}/${file})
    get_filename_component(out_dir ${out} DIRECTORY)
    get_filename_component(dir ${file} DIRECTORY)
    get_filename_component(ext ${file} LAST_EXT)
    list(FIND sound_dirs "${dir}" sound_source)
    if(NOT sound_source EQUAL -1)
      continue()
    elseif(ext STREQUAL ".lua")
      add_custom_command(OUTPUT ${out}
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                         COMMAND vhpack script ${in} ${out}
                         DEPENDS ${in} vhpack
                         COMMENT "Enciphering ${file}" VERBATIM)
    else()
      add_custom_command(OUTPUT ${out}
                         COMMAND ${CMAKE_COMMAND} -E copy ${in} ${out}
                         DEPENDS ${in} VERBATIM)
    endif()
    list(APPEND outputs ${out})
  endforeach()
  foreach(scene IN LISTS arg_SCENES)
    set(out "${output_dir}/${scene}.scene")
    set(scene_outputs ${out} ${output_dir}/module_camera.prop)
    set(caption_option)
    if(DEFINED arg_CAPTION)
      set(caption_option --caption ${arg_CAPTION})
      list(APPEND scene_outputs ${output_dir}/module_text2.prop)
    endif()
    add_custom_command(OUTPUT ${scene_outputs}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND vhpack scene ${output_dir} ${scene} ${caption_option}
                       DEPENDS vhpack
                       COMMENT "Writing ${scene}.scene" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  foreach(font IN LISTS arg_FONTS)
    set(out "${output_dir}/${font}.font")
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND vhpack font ${out}
                       DEPENDS vhpack
                       COMMENT "Writing ${font}.font" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  if(arg_BACKGROUND)
    set(out "${output_dir}/project.prop")
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND vhpack prefs ${out} --background-color ${arg_BACKGROUND}
                       DEPENDS vhpack
                       COMMENT "Writing the game's preferences" VERBATIM)
    list(APPEND outputs ${out})
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  if(sound_outputs)
    add_custom_target(${target}_sound DEPENDS ${sound_outputs})
    add_dependencies(${target} ${target}_sound)
  endif()
endfunction()
