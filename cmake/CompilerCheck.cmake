# The project's code read by the other supported compiler, with the project's warnings as errors: the
# sanitized build that `make test` uses compiles with clang, the optimized builds (`make run`, `make bench`)
# with gcc, and each compiler warns of what the other does not. Syntax only (no code is made), in the same
# batches as the target's own compile, so the pass costs a fraction of a second build. Warnings that only the
# optimizer finds are not seen here, as they are not in a sanitized build at -O0.
option(VH_COMPILER_CHECK "Read the engine, the shell, the tools and the benchmarks with the other compiler (syntax only, warnings as errors)"
       ${VH_SANITIZE})

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VH_CHECK_COMPILER_KIND clang)
  find_program(VH_CHECK_COMPILER clang++)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VH_CHECK_COMPILER_KIND gcc)
  find_program(VH_CHECK_COMPILER g++)
endif()
if(VH_COMPILER_CHECK AND VH_CHECK_COMPILER_KIND AND NOT VH_CHECK_COMPILER)
  message(STATUS "The other compiler (${VH_CHECK_COMPILER_KIND}) was not found: its check is left out")
endif()

# vh_library_include_flags(out_var target): "-isystem;<folder>" for each include folder of `target` and
# the libraries it links, as a generator expression (a command using it sets COMMAND_EXPAND_LISTS), less the
# target's own folder (searched with -I, so that its headers get the warnings) and the folders the compiler
# searches anyway (an -isystem /usr/include would put the C headers before the C++ library's, which
# includes them by #include_next).
function(vh_library_include_flags out_var target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(own ${source_dir} ${CMAKE_SOURCE_DIR}/engine ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  list(TRANSFORM own REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1")
  list(JOIN own "|" own)
  set(folders "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,^(${own})$>")
  set(${out_var} "$<$<BOOL:${folders}>:-isystem;$<JOIN:${folders},;-isystem;>>" PARENT_SCOPE)
endfunction()

# vh_other_compiler_check(target...): for each target, one step per unity batch (a source kept out of the
# batches, or of a target without batches, is a step of its own), each running the other compiler with
# -fsyntax-only, the target's include folders and definitions; the target `<target>_<kind>_check` is part of
# the default build.
function(vh_other_compiler_check)
  if(NOT VH_COMPILER_CHECK OR NOT VH_CHECK_COMPILER)
    return()
  endif()
  set(kind ${VH_CHECK_COMPILER_KIND})
  foreach(target ${ARGN})
    vh_other_compiler_check_one(${target} ${kind})
  endforeach()
endfunction()

# vh_check_std_headers(pch kind flags...): the command that precompiles the check's std_headers.h (in `dir`)
# into `pch` with `flags` and the target's include folders and definitions (`includes`, `definitions`,
# `target` of the calling check).
function(vh_check_std_headers pch kind)
  add_custom_command(
    OUTPUT ${pch}
    COMMAND ${VH_CHECK_COMPILER} ${ARGN}
            "${includes}"
            "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
            -x c++-header ${dir}/std_headers.h -o ${pch} -MD -MF ${pch}.d -MT ${pch}
    DEPENDS ${dir}/std_headers.h
    DEPFILE ${pch}.d
    COMMENT "${kind} check of ${target}: the standard headers"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

function(vh_other_compiler_check_one target kind)
  get_target_property(target_dir ${target} BINARY_DIR)
  set(dir ${target_dir}/${kind}_check/${target})
  # The standard headers the target's sources get precompiled, as one header: a source may lean on them.
  set(std_text "")
  foreach(header ${VH_PRECOMPILED_STD_HEADERS})
    string(APPEND std_text "#include ${header}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/std_headers.h CONTENT "// Written by CMake.\n${std_text}")

  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(unity ${target} UNITY_BUILD)
  set(groups "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.(cpp|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${source_dir}/${src})
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(group ${src} UNITY_GROUP)
    if(NOT unity OR NOT VH_UNITY_BUILD OR skip OR NOT group)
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
  set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${source_dir} -I${CMAKE_SOURCE_DIR}/engine)
  set(deps "")
  if(kind STREQUAL "clang")
    # The standard headers are read once, into a precompiled header the steps load: read by every step, they
    # were about a third of the check's time.
    set(pch ${dir}/std_headers.pch)
    vh_check_std_headers(${pch} clang -std=c++20 -Wall -Wextra -Werror -I${source_dir})
    list(APPEND flags -include-pch ${pch})
    set(deps ${pch})
  else()
    if(VH_UNITY_BUILD)
      list(APPEND flags -Wno-subobject-linkage)
    endif()
    # Reading the standard headers as text took about 1 of the 2-7 CPU-seconds of each step. A target of more
    # than four steps reads them once, into std_headers.h.gch beside the header, which gcc takes in its place
    # (made with the target's own flags and definitions, as gcc asks; -Winvalid-pch makes a header it cannot
    # take an error rather than a silent slow read). A smaller target includes them as text: the precompiled
    # header costs about 2.5 CPU-seconds and 70 MB of the build folder.
    list(LENGTH groups group_count)
    if(group_count GREATER 4)
      set(pch ${dir}/std_headers.h.gch)
      set(pch_flags ${flags})
      list(REMOVE_ITEM pch_flags -fsyntax-only)
      vh_check_std_headers(${pch} gcc ${pch_flags})
      list(APPEND flags -Winvalid-pch)
      set(deps ${pch})
    endif()
    list(APPEND flags -include ${dir}/std_headers.h)
  endif()
  set(stamps "")
  foreach(group ${groups})
    set(unit ${dir}/${group}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "// Written by CMake.\n${text_${group}}")
    set(stamp ${dir}/${group}.checked)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${VH_CHECK_COMPILER} ${flags}
              "${includes}"
              "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
              -MD -MF ${dir}/${group}.d -MT ${stamp} ${unit}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${unit} ${deps}
      DEPFILE ${dir}/${group}.d
      COMMENT "${kind} check of ${target}: ${group}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_${kind}_check ALL DEPENDS ${stamps})
endfunction()
