#pragma once

#include <map>
#include <string_view>

#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "font/TextStyleSet.h"
#include "resource/address/ResourceAddress.h"

// One style attribute that markup can name ("^name:value^"). Stateless.
class IStyleAttribute {
public:
    // Parses the text value and stores it into this attribute's field of the set.
    virtual void Apply(std::string_view value, TextStyleSet& set) const = 0;
    // Copies this attribute's field from source to target.
    virtual void Apply(const TextStyleSet& source, TextStyleSet& target) const = 0;

protected:
    ~IStyleAttribute() = default;
};

// "font": a bare font resource name; ".font" is appended unless the name ends with exactly ".font". A name
// that is not a bare resource name (a scheme, a path, a leading "."), or a font that cannot be loaded, leaves
// the set's font unchanged.
class StyleAttribute_Font final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
// The number attributes take the value as atof does (0 for no number; no range check).
class StyleAttribute_Kerning final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_Skew final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
// The colour attributes take the value through ParseColor.
class StyleAttribute_Color final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_ImageColor final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_ShadowColor final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_ShadowHeight final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_GlyphScale final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};
class StyleAttribute_ImageScale final : public IStyleAttribute {
public:
    void Apply(std::string_view value, TextStyleSet& set) const override;
    void Apply(const TextStyleSet& source, TextStyleSet& target) const override;
};

// The nine attributes by their markup names ("font", "kerning", "skew", "color", "imageColor",
// "shadowColor", "shadowHeight", "glyphScale", "imageScale"), matched byte for byte (case-sensitive).
class TextStyleManager {
public:
    TextStyleManager();
    TextStyleManager(const TextStyleManager&) = delete;
    TextStyleManager& operator=(const TextStyleManager&) = delete;

    // Parses value into the named attribute of set; an unknown name does nothing.
    void ApplyStyle(const String& name, const String& value, TextStyleSet& set) const;
    // Copies the named attribute from source to target; an unknown name does nothing.
    void ApplyStyle(const String& name, const TextStyleSet& source, TextStyleSet& target) const;
    // The attribute of that name, or null.
    const IStyleAttribute* Find(std::string_view name) const;

private:
    // The attributes live in the manager; the map only points at them.
    StyleAttribute_Font mFont;
    StyleAttribute_Kerning mKerning;
    StyleAttribute_Skew mSkew;
    StyleAttribute_Color mColor;
    StyleAttribute_ImageColor mImageColor;
    StyleAttribute_ShadowColor mShadowColor;
    StyleAttribute_ShadowHeight mShadowHeight;
    StyleAttribute_GlyphScale mGlyphScale;
    StyleAttribute_ImageScale mImageScale;
    std::map<String, const IStyleAttribute*> mAttributes;
};

// The one style manager, built on first use.
const TextStyleManager& TheStyleManager();

// The fifteen colour names of markup ("black" ... "gray"), all opaque, matched byte for byte.
class ColorLookup {
public:
    ColorLookup();
    std::map<String, Color> mColors;
};

// The address of a resource that markup names (a font or an inline image): a bare resource name
// (ResourceAddress::FromDataName: no scheme, path, backslash or NUL) that does not begin with "."; any other
// name gives the empty address, which markup treats as a resource that cannot be had.
ResourceAddress TextMarkupResourceAddress(const String& name);

// A markup colour: "" is opaque white; "#" and three hexadecimal pairs in the six characters after it
// (later characters ignored; alpha always 1); otherwise a name of ColorLookup. Anything else is opaque
// white. Always writes out.
void ParseColor(std::string_view text, Color& out);
