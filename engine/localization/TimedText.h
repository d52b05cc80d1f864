#pragma once

#include <cstddef>

// How long a line of `letters` letters shows without a voice: "Timed Text Seconds Per Letter" (0.075) per
// letter, at least "Timed Text Min Seconds" (1.0), both read from the preferences when there are any.
float TimedTextLength(size_t letters);
