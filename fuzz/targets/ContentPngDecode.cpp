// Reads arbitrary bytes as a PNG source of vhcontent texture (libpng and the glue around it): a damaged or
// truncated image, or one whose header claims an absurd size, must be refused with a one-line reason,
// never a crash, a hang or an allocation sized by an unchecked header. An image that decodes has the texels
// its size says, and its mip chain halves down to 1 x 1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ContentImage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vhcontent::ImageLevel image;
    std::string error;
    if (!vhcontent::DecodePng(data, size, image, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos && image.mTexels.empty());
        return 0;
    }
    Check(image.mWidth > 0 && image.mHeight > 0 &&
          image.mTexels.size() == size_t(image.mWidth) * size_t(image.mHeight));
    if (image.mTexels.size() > 65536) return 0;
    const auto filter = static_cast<vhcontent::MipFilter>(data[size - 1] % 3);
    const std::vector<vhcontent::ImageLevel> chain = vhcontent::BuildMipChain(std::move(image), filter, 32);
    Check(chain.back().mWidth == 1 && chain.back().mHeight == 1 && chain.back().mTexels.size() == 1);
    return 0;
}
