#include "reflection/FilterArea.h"

#include "foundation/text/StringUtils.h"

Set<String> FilterArea::Split(const String& text, char separator) {
    Set<String> pieces;
    String piece;
    auto finish = [&]() {
        piece.RemoveSurroundingWhitespace();
        pieces.insert(piece);
        piece.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            finish();
        } else {
            piece += text[i];
        }
    }
    finish();
    return pieces;
}

bool FilterArea::Test(const String& name) const {
    for (const String& piece : Split(mText, ';')) {
        if (StringUtils::MatchSearchMask(name.c_str(), piece.c_str(), StringMask::eMaskMode_Anywhere,
                                         nullptr)) {
            return true;
        }
    }
    return false;
}
