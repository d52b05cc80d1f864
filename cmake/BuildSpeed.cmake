# Compile-time aids shared by the engine library and the test executables (docs/build.md).

# The standard headers most of the engine's sources include, parsed once per target instead of once per
# source. Only standard and test-framework headers go here: a project header in a precompiled header would
# let a source use what it never includes.
set(VH_PRECOMPILED_STD_HEADERS
    <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <new> <set> <string> <string_view> <thread> <type_traits> <utility> <vector>)

# vh_speed_up_compilation(target [extra headers...]): precompiled standard headers (plus the given ones)
# and, with VH_UNITY_BUILD, unity batches. A source that cannot share a batch (names in an unnamed
# namespace that clash with another source's, macros it defines for itself) sets SKIP_UNITY_BUILD_INCLUSION.
function(vh_speed_up_compilation target)
  target_precompile_headers(${target} PRIVATE ${VH_PRECOMPILED_STD_HEADERS} ${ARGN})
  if(VH_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch every source is an included file, and a test fixture in an unnamed namespace that a test
    # class derives from would be taken for a header's type with internal linkage.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# vh_link_without_pie(target): in the sanitized build a program the tests start is linked at a fixed address. There a
# position-independent test executable spends a third of its start-up applying several hundred thousand
# relocations (the sanitizers' descriptions of every check and global), and the tests start such programs
# over a thousand times. Other builds (the release shell above all) keep the toolchain's default.
function(vh_link_without_pie target)
  if(VH_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()
