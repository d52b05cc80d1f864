#include "DemoPictures.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace demopictures {

Difference Compare(const Picture& picture, const Picture& reference, int tolerance) {
    Difference d;
    d.sameSize = picture.width == reference.width && picture.height == reference.height &&
                 picture.rgb.size() == reference.rgb.size() &&
                 picture.rgb.size() == size_t(picture.width) * size_t(picture.height) * 3;
    if (!d.sameSize) return d;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(picture.rgb[i + c]) - int(reference.rgb[i + c])));
        d.worst = std::max(d.worst, most);
        if (most > tolerance) ++d.differing;
    }
    return d;
}

Picture Reduce(const std::vector<uint8_t>& screen, int screenWidth, int screenHeight, int x, int y, int width,
               int height) {
    Picture picture;
    if (width <= 0 || height <= 0) return picture;
    const int factor = std::max(1, (width + kPictureWidth - 1) / kPictureWidth);
    picture.width = width / factor;
    picture.height = height / factor;
    picture.rgb.assign(size_t(picture.width) * size_t(picture.height) * 3, 0);
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const int sx = x + px * factor + dx, sy = y + py * factor + dy;
                    if (sx < 0 || sy < 0 || sx >= screenWidth || sy >= screenHeight) continue;
                    const uint8_t* p = &screen[(size_t(sy) * size_t(screenWidth) + size_t(sx)) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
            uint8_t* out = &picture.rgb[(size_t(py) * size_t(picture.width) + size_t(px)) * 3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((sum[c] + factor * factor / 2) / (factor * factor));
        }
    return picture;
}

bool ReadPng(const std::string& path, Picture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        return false;
    }
    return true;
}

bool Updating() {
    const char* value = std::getenv("VH_UPDATE_DEMO_PICTURES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string CheckReference(const std::string& folder, const std::string& name, const Picture& picture,
                           const std::string& keepFolder) {
    std::string error;
    const std::string path = folder + "/" + name + ".png";
    if (Updating()) {
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        return WritePng(path, picture, error) ? std::string() : error;
    }
    Picture reference;
    if (!ReadPng(path, reference, error)) return error + " (VH_UPDATE_DEMO_PICTURES=1 writes it)";
    const Difference d = Compare(picture, reference);
    if (Matches(d)) return std::string();
    const std::string kept = keepFolder + "/" + name + ".actual.png";
    WritePng(kept, picture, error);
    if (!d.sameSize)
        return name + ": " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " against the reference's " + std::to_string(reference.width) + " x " +
               std::to_string(reference.height) + " (kept as " + kept + ")";
    return name + ": " + std::to_string(d.differing) + " pixels differ by more than " +
           std::to_string(kPixelTolerance) + " (at most " + std::to_string(kMaxDifferingPixels) + " may; worst " +
           std::to_string(d.worst) + "; kept as " + kept + ")";
}

}  // namespace demopictures
