// Reference pictures of the demo game: what a shell run showed, reduced to a small RGB picture, compared with a
// committed PNG by a per-pixel tolerance and a maximum count of differing pixels (docs/demo.md). With
// VH_UPDATE_DEMO_PICTURES=1 in the environment a check writes its reference instead of comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demopictures {

// RGB rows from the top left, 8 bits a channel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// A pixel differs when any channel is more than this far from the reference's.
constexpr int kPixelTolerance = 24;
// A picture matches when at most this many of its pixels differ (0.75 % of a 320 x 240 picture).
constexpr int kMaxDifferingPixels = 576;
// The game area is reduced by a whole factor (each pixel the mean of a square) to at most this width.
constexpr int kPictureWidth = 320;

struct Difference {
    bool sameSize = false;
    int differing = 0;  // pixels with a channel beyond the tolerance
    int worst = 0;      // the largest channel difference
};
Difference Compare(const Picture& picture, const Picture& reference, int tolerance = kPixelTolerance);
inline bool Matches(const Difference& d, int maxDiffering = kMaxDifferingPixels) {
    return d.sameSize && d.differing <= maxDiffering;
}

// The area (x, y, width, height) of an RGB screen `screenWidth` pixels wide, reduced by the whole factor that
// brings its width to at most kPictureWidth. Parts of the area off the screen read black.
Picture Reduce(const std::vector<uint8_t>& screen, int screenWidth, int screenHeight, int x, int y, int width,
               int height);

bool ReadPng(const std::string& path, Picture& picture, std::string& error);
bool WritePng(const std::string& path, const Picture& picture, std::string& error);

// Whether this run writes the references (VH_UPDATE_DEMO_PICTURES=1) rather than checking them.
bool Updating();

// Checks `picture` against the reference "NAME.png" in `folder`: empty when it matches (or, updating, once the
// reference is written), else what differs; a picture that does not match is kept as "NAME.actual.png" in
// `keepFolder` for a look.
std::string CheckReference(const std::string& folder, const std::string& name, const Picture& picture,
                           const std::string& keepFolder);

}  // namespace demopictures
