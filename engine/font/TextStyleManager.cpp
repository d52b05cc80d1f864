#include "font/TextStyleManager.h"

#include <charconv>
#include <string_view>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "font/Font.h"

namespace {

// Float fields compare equal when either side is NaN.
bool SameStyleFloat(float a, float b) { return a == b || a != a || b != b; }
bool SameStyleColor(const Color& a, const Color& b) {
    return SameStyleFloat(a.r, b.r) && SameStyleFloat(a.g, b.g) && SameStyleFloat(a.b, b.b) &&
           SameStyleFloat(a.a, b.a);
}

// The last short value text read on a thread and what it read as, kept: markup names the same few values
// again and again. Only texts whose reading depends on nothing but their bytes are kept.
template <class T>
struct LastRead {
    char mText[16];
    size_t mSize = 0;  // 0: none kept
    T mValue{};
    const T* Find(std::string_view text) const {
        return !text.empty() && text.size() == mSize && std::memcmp(text.data(), mText, mSize) == 0 ? &mValue
                                                                                                      : nullptr;
    }
    void Keep(std::string_view text, const T& value) {
        if (text.empty() || text.size() > sizeof(mText)) return;
        std::memcpy(mText, text.data(), text.size());
        mSize = text.size();
        mValue = value;
    }
};

// atof of the value. The common plain decimal forms (a sign, digits, a point, an exponent, then anything)
// go through from_chars, which reads the same number; the rest (white space or "+" first, hexadecimal,
// infinities and NaNs) through atof itself.
float StyleNumber(std::string_view text) {
    const bool plain = !text.empty() && (text[0] == '-' || text[0] == '.' || (text[0] >= '0' && text[0] <= '9')) &&
                       text.find_first_of("xXiInN") == std::string_view::npos;
    if (!plain) return static_cast<float>(std::atof(String(text).c_str()));
    thread_local LastRead<float> last;
    if (const float* kept = last.Find(text)) return *kept;
    double number = 0.0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), number);
    float read;
    if (r.ec == std::errc())
        read = static_cast<float>(number);
    else if (r.ec == std::errc::invalid_argument)
        read = 0.0f;
    else
        return static_cast<float>(std::atof(String(text).c_str()));
    last.Keep(text, read);
    return read;
}

}  // namespace

bool TextStyleSet::operator==(const TextStyleSet& other) const {
    if (this == &other) return true;
    return mhFont.EqualTo(other.mhFont) && SameStyleColor(mColor, other.mColor) &&
           SameStyleColor(mImageColor, other.mImageColor) && SameStyleColor(mShadowColor, other.mShadowColor) &&
           SameStyleFloat(mKerning, other.mKerning) && SameStyleFloat(mLeading, other.mLeading) &&
           SameStyleFloat(mSkew, other.mSkew) && SameStyleFloat(mShadowHeight, other.mShadowHeight) &&
           SameStyleFloat(mGlyphScale, other.mGlyphScale) && SameStyleFloat(mImageScale, other.mImageScale);
}

ResourceAddress TextMarkupResourceAddress(const String& name) {
    if (name.empty() || name[0] == '.') return ResourceAddress();
    return ResourceAddress::FromDataName(name);
}

void StyleAttribute_Font::Apply(std::string_view value, TextStyleSet& set) const {
    String name(value);
    if (!name.EndsWith(".font")) name += ".font";
    const ResourceAddress address = TextMarkupResourceAddress(name);
    if (address.IsEmpty()) return;
    Handle<Font> font;
    font = address;
    // The dereference stamps the record with this frame and loads the font when it is not in memory; a font
    // that cannot be had leaves the previous one in force.
    if (font.GetObject() == nullptr) return;
    set.mhFont = font;
}
void StyleAttribute_Font::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mhFont = source.mhFont;
}

void StyleAttribute_Kerning::Apply(std::string_view value, TextStyleSet& set) const { set.mKerning = StyleNumber(value); }
void StyleAttribute_Kerning::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mKerning = source.mKerning;
}
void StyleAttribute_Skew::Apply(std::string_view value, TextStyleSet& set) const { set.mSkew = StyleNumber(value); }
void StyleAttribute_Skew::Apply(const TextStyleSet& source, TextStyleSet& target) const { target.mSkew = source.mSkew; }
void StyleAttribute_Color::Apply(std::string_view value, TextStyleSet& set) const { ParseColor(value, set.mColor); }
void StyleAttribute_Color::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mColor = source.mColor;
}
void StyleAttribute_ImageColor::Apply(std::string_view value, TextStyleSet& set) const {
    ParseColor(value, set.mImageColor);
}
void StyleAttribute_ImageColor::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mImageColor = source.mImageColor;
}
void StyleAttribute_ShadowColor::Apply(std::string_view value, TextStyleSet& set) const {
    ParseColor(value, set.mShadowColor);
}
void StyleAttribute_ShadowColor::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mShadowColor = source.mShadowColor;
}
void StyleAttribute_ShadowHeight::Apply(std::string_view value, TextStyleSet& set) const {
    set.mShadowHeight = StyleNumber(value);
}
void StyleAttribute_ShadowHeight::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mShadowHeight = source.mShadowHeight;
}
void StyleAttribute_GlyphScale::Apply(std::string_view value, TextStyleSet& set) const {
    set.mGlyphScale = StyleNumber(value);
}
void StyleAttribute_GlyphScale::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mGlyphScale = source.mGlyphScale;
}
void StyleAttribute_ImageScale::Apply(std::string_view value, TextStyleSet& set) const {
    set.mImageScale = StyleNumber(value);
}
void StyleAttribute_ImageScale::Apply(const TextStyleSet& source, TextStyleSet& target) const {
    target.mImageScale = source.mImageScale;
}

TextStyleManager::TextStyleManager() {
    mAttributes.emplace("font", &mFont);
    mAttributes.emplace("kerning", &mKerning);
    mAttributes.emplace("skew", &mSkew);
    mAttributes.emplace("color", &mColor);
    mAttributes.emplace("imageColor", &mImageColor);
    mAttributes.emplace("shadowColor", &mShadowColor);
    mAttributes.emplace("shadowHeight", &mShadowHeight);
    mAttributes.emplace("glyphScale", &mGlyphScale);
    mAttributes.emplace("imageScale", &mImageScale);
}

const IStyleAttribute* TextStyleManager::Find(std::string_view n) const {
    // The nine names compared directly (what the map holds; markup asks for them once per tag).
    const struct {
        std::string_view mName;
        const IStyleAttribute* mpAttribute;
    } names[] = {{"color", &mColor},           {"kerning", &mKerning},          {"font", &mFont},
                 {"skew", &mSkew},             {"imageColor", &mImageColor},    {"shadowColor", &mShadowColor},
                 {"shadowHeight", &mShadowHeight}, {"glyphScale", &mGlyphScale}, {"imageScale", &mImageScale}};
    for (const auto& entry : names)
        if (entry.mName == n) return entry.mpAttribute;
    return nullptr;
}

void TextStyleManager::ApplyStyle(const String& name, const String& value, TextStyleSet& set) const {
    if (const IStyleAttribute* attribute = Find(name)) attribute->Apply(value, set);
}

void TextStyleManager::ApplyStyle(const String& name, const TextStyleSet& source, TextStyleSet& target) const {
    if (const IStyleAttribute* attribute = Find(name)) attribute->Apply(source, target);
}

const TextStyleManager& TheStyleManager() {
    static const TextStyleManager manager;
    return manager;
}

ColorLookup::ColorLookup() {
    mColors.emplace("black", Color::Black);
    mColors.emplace("white", Color::White);
    mColors.emplace("red", Color::Red);
    mColors.emplace("green", Color::Green);
    mColors.emplace("blue", Color::Blue);
    mColors.emplace("cyan", Color::Cyan);
    mColors.emplace("magenta", Color::Magenta);
    mColors.emplace("yellow", Color::Yellow);
    mColors.emplace("dark-red", Color::DarkRed);
    mColors.emplace("dark-green", Color::DarkGreen);
    mColors.emplace("dark-blue", Color::DarkBlue);
    mColors.emplace("dark-cyan", Color::DarkCyan);
    mColors.emplace("dark-magenta", Color::DarkMagenta);
    mColors.emplace("dark-yellow", Color::DarkYellow);
    mColors.emplace("gray", Color::Gray);
}

void ParseColor(std::string_view text, Color& out) {
    static const ColorLookup lookup;
    out = Color(1.0f, 1.0f, 1.0f, 1.0f);
    if (text.empty()) return;
    if (text[0] == '#') {
        // Only the six characters after the "#" take part.
        const String digits(text.substr(1, 6));
        unsigned int red = 0, green = 0, blue = 0;
        if (std::sscanf(digits.c_str(), "%2x%2x%2x", &red, &green, &blue) == 3) {
            const float scale = 0.003921569f;
            out = Color(static_cast<float>(red) * scale, static_cast<float>(green) * scale,
                        static_cast<float>(blue) * scale, 1.0f);
        }
        return;
    }
    thread_local LastRead<Color> last;
    if (const Color* kept = last.Find(text)) {
        out = *kept;
        return;
    }
    auto found = lookup.mColors.find(String(text));
    if (found != lookup.mColors.end()) out = found->second;
    last.Keep(text, out);
}
