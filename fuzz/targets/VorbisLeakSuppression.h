#pragma once

// libvorbis keeps its stream information when a header is bad, a leak of the library's that the sound
// targets reach on purpose. Weak, since the replay program links several targets that include this.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }
