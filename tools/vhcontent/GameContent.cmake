# vh_add_game_content(TARGET SOURCE_DIR OUTPUT_DIR [ARCHIVE NAME] [COMPRESS] [ENCIPHER])
# Builds a game's content from its sources (docs/content.md): every "NAME.EXT.json" below SOURCE_DIR
# becomes "NAME.EXT" in OUTPUT_DIR, written by `vhcontent build` (the type is the one EXT selects). Each
# output depends on its own source only, so a changed source rebuilds its own file. With ARCHIVE, the built
# files are packed instead into the archive "NAME" in OUTPUT_DIR by `vhpack create` (COMPRESS and ENCIPHER
# as vhpack takes them), the files themselves staying in the build folder. TARGET is part of the default
# build. Sources are found when CMake configures (CONFIGURE_DEPENDS re-runs it when files come or go).
function(vh_add_game_content target source_dir output_dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "COMPRESS;ENCIPHER" "ARCHIVE" "")
  file(GLOB_RECURSE sources RELATIVE ${source_dir} CONFIGURE_DEPENDS ${source_dir}/*.json)
  list(SORT sources)
  if(arg_ARCHIVE)
    set(built_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.content)
  else()
    set(built_dir ${output_dir})
  endif()
  set(outputs)
  foreach(file IN LISTS sources)
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.json$" "" name "${name}")
    set(out ${built_dir}/${name})
    if(out IN_LIST outputs)
      message(FATAL_ERROR "vh_add_game_content: two sources build ${name} (${file})")
    endif()
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${built_dir}
                       COMMAND vhcontent build ${built_dir} ${source_dir}/${file}
                       DEPENDS ${source_dir}/${file} vhcontent
                       COMMENT "Building ${name}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  if(arg_ARCHIVE)
    set(flags)
    if(arg_COMPRESS)
      list(APPEND flags --compress)
    endif()
    if(arg_ENCIPHER)
      list(APPEND flags --encipher)
    endif()
    set(archive ${output_dir}/${arg_ARCHIVE})
    add_custom_command(OUTPUT ${archive}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND vhpack create ${archive} ${built_dir} ${flags}
                       DEPENDS ${outputs} vhpack
                       COMMENT "Packing ${arg_ARCHIVE}" VERBATIM)
    set(outputs ${archive})
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
