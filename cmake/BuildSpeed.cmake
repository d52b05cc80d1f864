# Compile-time aids shared by the engine library and the test executables (docs/build.md).

# The standard headers most of the engine's sources include, parsed once per target instead of once per
# source. Only standard and test-framework headers go here: a project header in a precompiled header would
# let a source use what it never includes.
set(VH_PRECOMPILED_STD_HEADERS
    <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <new> <set> <string> <string_view> <thread> <type_traits> <utility> <vector>)

# Seconds each source takes to compile alone in the sanitized build, one "path seconds" line per source
# (scripts/compile-costs writes it); the unity batches are cut by it. A source the table does not know yet
# counts as the table's median.
set(VH_COMPILE_COSTS_FILE ${CMAKE_SOURCE_DIR}/cmake/compile-costs.txt)
# What the sources of one batch may cost together, in tenths of a second of compiling each alone. A batch
# compiles in less than the sum (its sources parse the shared headers once), and a source that costs more
# than this forms a batch of its own.
set(VH_UNITY_BATCH_BUDGET 1500)
set(vh_costs "")
if(EXISTS ${VH_COMPILE_COSTS_FILE})
  file(STRINGS ${VH_COMPILE_COSTS_FILE} vh_cost_lines)
  foreach(line ${vh_cost_lines})
    if(line MATCHES "^([^ ]+) ([0-9]+)\\.([0-9])$")
      math(EXPR tenths "${CMAKE_MATCH_2} * 10 + ${CMAKE_MATCH_3}")
      set(VH_COST_${CMAKE_MATCH_1} ${tenths})
      list(APPEND vh_costs ${tenths})
    endif()
  endforeach()
endif()
set(VH_DEFAULT_COST 50)
list(LENGTH vh_costs vh_cost_count)
if(vh_cost_count GREATER 0)
  list(SORT vh_costs COMPARE NATURAL)
  math(EXPR vh_middle "${vh_cost_count} / 2")
  list(GET vh_costs ${vh_middle} VH_DEFAULT_COST)
endif()

# vh_unity_batches_by_cost(target): puts the target's sources in unity batches of at most
# VH_UNITY_BATCH_BUDGET, in the sources' sorted order. A source that cannot share a batch (names in an
# unnamed namespace that clash with another source's, macros it defines for itself) sets
# SKIP_UNITY_BUILD_INCLUSION and is compiled alone.
function(vh_unity_batches_by_cost target)
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(SORT batched)
  set(batch 0)
  set(spent 0)
  foreach(src ${batched})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${src})
    set(cost ${VH_DEFAULT_COST})
    if(DEFINED VH_COST_${relative})
      set(cost ${VH_COST_${relative}})
    endif()
    math(EXPR after "${spent} + ${cost}")
    if(spent GREATER 0 AND after GREATER VH_UNITY_BATCH_BUDGET)
      math(EXPR batch "${batch} + 1")
      set(spent 0)
    endif()
    math(EXPR spent "${spent} + ${cost}")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "batch${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# vh_speed_up_compilation(target [PCH_FROM donor] [extra headers...]): precompiled standard headers (plus
# the given ones), or the precompiled headers of `donor` (built once for several targets whose flags match
# it), and, with VH_UNITY_BUILD, unity batches sized by cost.
function(vh_speed_up_compilation target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PCH_FROM" "")
  if(arg_PCH_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_PCH_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${VH_PRECOMPILED_STD_HEADERS} ${arg_UNPARSED_ARGUMENTS})
  endif()
  if(VH_UNITY_BUILD)
    vh_unity_batches_by_cost(${target})
    # In a batch every source is an included file, and a test fixture in an unnamed namespace that a test
    # class derives from would be taken for a header's type with internal linkage.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# vh_programs_lightly_optimized(): in the sanitized build the programs of the calling folder (the shell, the
# content tools, the demo's generators) compile at -O1, with every check: about a third less time than the
# build type's -O2 (a content tool's source 28 s to 17 s). Unlike the engine (at -O0 there) they keep -O1:
# the content build and the tests run their own loops over every pixel, vertex and sample of the demo's
# content, and their code is a small part of the build.
macro(vh_programs_lightly_optimized)
  if(VH_SANITIZE)
    add_compile_options(-O1)
  endif()
endmacro()

# vh_link_without_pie(target): in the sanitized build a program the tests start is linked at a fixed address. There a
# position-independent test executable spends a third of its start-up applying several hundred thousand
# relocations (the sanitizers' descriptions of every check and global), and the tests start such programs
# over a thousand times. Other builds (the release shell above all) keep the toolchain's default.
function(vh_link_without_pie target)
  if(VH_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# vh_program_batches(out_var dir prefix per_batch sources... [ALONE sources...] [BEFORE text] [AFTER text]):
# for a program whose sources each need a word of their own (a renamed entry point, a file tag) that the
# unity batches cannot give. Writes `dir`/<prefix><n>.cpp, each including up to `per_batch` of the sources in
# sorted order, with BEFORE and AFTER around each include; "@NAME@" in them stands for the source's file
# name without its extension. With one source per batch the file is `dir`/<prefix><source's name>.cpp, so
# that a source coming or going rewrites no other file. A file is rewritten only when its text changes.
# Sources in ALONE are left out (their names clash with another source's). Sets `out_var` to the files.
function(vh_program_batches out_var dir prefix per_batch)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "BEFORE;AFTER" "ALONE")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  list(SORT sources)
  set(batches "")
  set(text "")
  set(count 0)
  set(index 0)
  foreach(src ${sources})
    if(src IN_LIST arg_ALONE)
      continue()
    endif()
    get_filename_component(name ${src} NAME_WE)
    string(REPLACE "@NAME@" "${name}" before "${arg_BEFORE}")
    string(REPLACE "@NAME@" "${name}" after "${arg_AFTER}")
    string(APPEND text "${before}\n#include \"${src}\"\n${after}\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL per_batch)
      set(file ${dir}/${prefix}${index}.cpp)
      if(per_batch EQUAL 1)
        set(file ${dir}/${prefix}${name}.cpp)
      endif()
      file(CONFIGURE OUTPUT ${file} CONTENT "// Written by CMake.\n${text}")
      list(APPEND batches ${file})
      math(EXPR index "${index} + 1")
      set(count 0)
      set(text "")
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/${prefix}${index}.cpp CONTENT "// Written by CMake.\n${text}")
    list(APPEND batches ${dir}/${prefix}${index}.cpp)
  endif()
  # Files of an earlier configuration whose sources have gone.
  file(GLOB old ${dir}/${prefix}*.cpp)
  foreach(file ${old})
    if(NOT file IN_LIST batches)
      file(REMOVE ${file})
    endif()
  endforeach()
  set(${out_var} ${batches} PARENT_SCOPE)
endfunction()
