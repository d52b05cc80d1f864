# The engine's sources read by clang in a gcc build, with the project's warnings as errors: clang warns of
# what gcc does not (docs/build.md, "Fuzz targets"), and the fuzz build, the one clang build, is not part of
# `make test`. Syntax only (no code is made), in the same batches as the engine library's, so the pass costs
# a fraction of a clang build of the engine.
option(VH_CLANG_CHECK "Read the engine's sources with clang (syntax only, warnings as errors) in a gcc build"
       ${VH_SANITIZE})

# vh_library_include_flags(out_var target): "-isystem;<folder>" for each include folder of `target` and
# the libraries it links, as a generator expression (a command using it sets COMMAND_EXPAND_LISTS), less the
# target's own folder (searched with -I, so that its headers get the warnings) and the folders the compiler
# searches anyway (an -isystem /usr/include would put the C headers before the C++ library's, which
# includes them by #include_next).
function(vh_library_include_flags out_var target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(own ${source_dir} ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  list(TRANSFORM own REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1")
  list(JOIN own "|" own)
  set(folders "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,^(${own})$>")
  set(${out_var} "$<$<BOOL:${folders}>:-isystem;$<JOIN:${folders},;-isystem;>>" PARENT_SCOPE)
endfunction()

# vh_clang_syntax_check(target): one step per unity batch of `target` (a source kept out of the batches is a
# step of its own), each running clang -fsyntax-only with the target's include folders and definitions; the
# target `<target>_clang_check` is part of the default build.
function(vh_clang_syntax_check target)
  if(NOT VH_CLANG_CHECK OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  find_program(VH_CLANGXX clang++)
  if(NOT VH_CLANGXX)
    message(STATUS "clang++ not found: the engine's clang check is left out")
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/clang_check)
  # The standard headers the library's sources get precompiled, as one header: a source may lean on them.
  set(std_text "")
  foreach(header ${VH_PRECOMPILED_STD_HEADERS})
    string(APPEND std_text "#include ${header}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/std_headers.h CONTENT "// Written by CMake.\n${std_text}")

  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(groups "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${source_dir}/${src})
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(group ${src} UNITY_GROUP)
    if(NOT VH_UNITY_BUILD OR skip OR NOT group)
      get_filename_component(name ${src} NAME_WE)
      set(group "alone_${name}")
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(text_${group} "")
    endif()
    string(APPEND text_${group} "#include \"${src}\"\n")
  endforeach()

  vh_library_include_flags(includes ${target})
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  # The standard headers are read once, into a precompiled header the steps load: read by every step, they
  # were about a third of the check's time.
  set(pch ${dir}/std_headers.pch)
  add_custom_command(
    OUTPUT ${pch}
    COMMAND ${VH_CLANGXX} -std=c++20 -Wall -Wextra -Werror -I${source_dir}
            "${includes}"
            "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
            -x c++-header ${dir}/std_headers.h -o ${pch} -MD -MF ${pch}.d -MT ${pch}
    DEPENDS ${dir}/std_headers.h
    DEPFILE ${pch}.d
    COMMENT "clang check of ${target}: the standard headers"
    COMMAND_EXPAND_LISTS VERBATIM)
  set(stamps "")
  foreach(group ${groups})
    set(unit ${dir}/${group}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "// Written by CMake.\n${text_${group}}")
    set(stamp ${dir}/${group}.checked)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${VH_CLANGXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${source_dir}
              "${includes}"
              "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
              -include-pch ${pch} -MD -MF ${dir}/${group}.d -MT ${stamp} ${unit}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${unit} ${pch}
      DEPFILE ${dir}/${group}.d
      COMMENT "clang check of ${target}: ${group}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_clang_check ALL DEPENDS ${stamps})
endfunction()
