// Script functions over the text an agent shows. The settings (string, background, colours, font, kerning,
// widths, scale, alignment) are keys "Text ..." of the agent's property set: reads search its parents and
// take only a value of the key's type, writes go to the agent's own set; the agent's text render object
// follows the keys. Pages, lines, sizes and the reveal controller go to the text render object itself: the
// agent's legacy text object, else its styled one (font/AgentTextObject.h). Two switches reach every text
// object: drawing glyphs without width, and rebuilding every text at its next draw. Plain globals of the
// text slot.
//
// A missing agent, text object or property set gives each function's neutral result (nil, 0, false, two
// zero vectors or nothing); nothing raises. Only the colour and controller readers report (a colour that
// is no table, an argument that is no controller table).
#include <cmath>
#include <cstdint>
#include <lua.hpp>
#include <vector>

#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "containers/DCArray.h"
#include "font/AgentTextObject.h"
#include "font/Font.h"
#include "font/RenderObject_Text.h"
#include "font/RenderObject_Text2.h"
#include "font/TextAlignment.h"
#include "foundation/Metrics.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaText;

namespace {

using BindingArguments::AgentArgument;

const Symbol& TextKey(int which) {
    static const Symbol keys[] = {
        Symbol("Text String"),
        Symbol("Text Background"),
        Symbol("Text Background Color"),
        Symbol("Text Color"),
        Symbol("Text Font"),
        Symbol("Text Kerning"),
        Symbol("Text Min Width"),
        Symbol("Text Scale"),
        Symbol("Text Width"),
        Symbol("Text Alignment Horizontal"),
        Symbol("Text Alignment Vertical"),
    };
    return keys[which];
}
enum TextKeyIndex {
    eTextString,
    eTextBackground,
    eTextBackgroundColor,
    eTextColor,
    eTextFont,
    eTextKerning,
    eTextMinWidth,
    eTextScale,
    eTextWidth,
    eTextHAlign,
    eTextVAlign,
};

// The agent's own property set (loaded on demand); null for a missing agent or a set that does not load.
PropertySet* TextProps(const Ptr<Agent>& agent) {
    return agent ? agent->GetAgentProps() : nullptr;
}

// The value of the key's type, the set's parents searched; null when missing or of another type.
template <class T>
const T* TextRead(const Ptr<Agent>& agent, TextKeyIndex key) {
    PropertySet* props = TextProps(agent);
    return props != nullptr ? props->GetKeyValuePtr<T>(TextKey(key)) : nullptr;
}

template <class T>
void TextWrite(const Ptr<Agent>& agent, TextKeyIndex key, const T& value) {
    if (PropertySet* props = TextProps(agent)) props->SetKeyValue<T>(TextKey(key), value);
}

// The agent of argument 1 and its text object; the stack is cleared.
AgentTextObject TakeTextObject(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    return AgentTextObject::Find(agent.get());
}

// (agent, number) written to a float key.
int TextWriteFloat(lua_State* L, TextKeyIndex key) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float value = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    TextWrite<float>(agent, key, value);
    return 0;
}

// (agent, colour) written to a colour key: a value that is no table is reported and gives opaque black.
int TextWriteColor(lua_State* L, TextKeyIndex key) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptManager::PopColor(L, 2, color);
    lua_settop(L, 0);
    TextWrite<Color>(agent, key, color);
    return 0;
}

// 1 .. 3 keep their value, anything else is 0 ("None").
int32_t TextAlignmentValue(int32_t given) {
    return given >= 1 && given <= 3 ? given : 0;
}

int luaTextGet(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (const String* text = TextRead<String>(agent, eTextString))
        lua_pushlstring(L, text->c_str(), text->size());
    else
        lua_pushnil(L);
    return 1;
}

int luaTextSet(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const String text = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    TextWrite<String>(agent, eTextString, text);
    return 0;
}

int luaTextEnableBackground(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const bool on = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    TextWrite<bool>(agent, eTextBackground, on);
    return 0;
}

int luaTextGetBackgroundColor(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (const Color* color = TextRead<Color>(agent, eTextBackgroundColor))
        return ScriptManager::PushColor(L, *color);
    lua_pushnil(L);
    return 1;
}

int luaTextSetBackgroundColor(lua_State* L) {
    return TextWriteColor(L, eTextBackgroundColor);
}
int luaTextSetColor(lua_State* L) {
    return TextWriteColor(L, eTextColor);
}

int luaTextSetFont(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<Font> font = ScriptManager::GetResourceHandle<Font>(L, 2);
    lua_settop(L, 0);
    // Only a font that is loaded or loads now is written.
    if (!agent || font.GetObjectName().mCrc64 == 0 || font.GetObject() == nullptr) return 0;
    TextWrite<Handle<Font>>(agent, eTextFont, font);
    return 0;
}

int luaTextSetKerning(lua_State* L) {
    return TextWriteFloat(L, eTextKerning);
}

int luaTextGetMinWidth(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (const float* width = TextRead<float>(agent, eTextMinWidth))
        lua_pushnumber(L, *width);
    else
        lua_pushnil(L);
    return 1;
}

int luaTextSetMinWidth(lua_State* L) {
    return TextWriteFloat(L, eTextMinWidth);
}
int luaTextSetScale(lua_State* L) {
    return TextWriteFloat(L, eTextScale);
}
int luaTextSetWidth(lua_State* L) {
    return TextWriteFloat(L, eTextWidth);
}

int luaTextSetHorizAlign(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    EnumHTextAlignmentType alignment;
    alignment.mVal = TextAlignmentValue(BindingArguments::Int32(L, 2));
    lua_settop(L, 0);
    TextWrite<EnumHTextAlignmentType>(agent, eTextHAlign, alignment);
    return 0;
}

int luaTextSetVertAlign(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    EnumVTextAlignmentType alignment;
    alignment.mVal = TextAlignmentValue(BindingArguments::Int32(L, 2));
    lua_settop(L, 0);
    TextWrite<EnumVTextAlignmentType>(agent, eTextVAlign, alignment);
    return 0;
}

// ---- The text object.

int luaTextGetNumPages(lua_State* L) {
    const AgentTextObject text = TakeTextObject(L);
    if (text.mpText != nullptr)
        lua_pushinteger(L, text.mpText->GetNumPages());
    else if (text.mpText2 != nullptr)
        lua_pushinteger(L, text.mpText2->GetNumPages());
    else
        lua_pushnil(L);
    return 1;
}

int luaTextGetCurPage(lua_State* L) {
    const AgentTextObject text = TakeTextObject(L);
    if (text.mpText != nullptr)
        lua_pushinteger(L, text.mpText->mCurDisplayPage);
    else if (text.mpText2 != nullptr)
        lua_pushinteger(L, text.mpText2->mDisplayedPage);
    else
        lua_pushnil(L);
    return 1;
}

int luaTextSetCurPage(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const int32_t page = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    const AgentTextObject text = AgentTextObject::Find(agent.get());
    if (text.mpText != nullptr)
        text.mpText->SetCurDisplayPage(page);
    else if (text.mpText2 != nullptr)
        text.mpText2->SetDisplayedPage(page);
    return 0;
}

int luaTextAdvancePage(lua_State* L) {
    const AgentTextObject text = TakeTextObject(L);
    bool advanced = false;
    if (text.mpText != nullptr) {
        text.mpText->SetCurDisplayPage(text.mpText->ComputeCurPage());
        advanced = text.mpText->AdvanceDisplayPage();
    } else if (text.mpText2 != nullptr) {
        text.mpText2->SetDisplayedPage(text.mpText2->GetDisplayedPageForPlaybackController());
        advanced = text.mpText2->AdvanceDisplayedPage();
    }
    lua_pushboolean(L, advanced);
    return 1;
}

// The page table entry of a legacy text's page (the pages computed first); false outside 0 .. count - 1.
// `next` asks for the start of the page after it.
bool TextPageEntry(RenderObject_Text* text, int32_t page, bool next, int* out) {
    if (text == nullptr) return false;
    const int count = text->GetNumPages();
    if (page < 0 || page >= count) return false;
    const int index = page + (next ? 1 : 0);
    if (index >= text->mPageStarts.GetSize()) return false;
    *out = text->mPageStarts[index];
    return true;
}

int TextPushPageEntry(lua_State* L, bool end) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const int32_t page = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    int entry = 0;
    if (TextPageEntry(AgentTextObject::Find(agent.get()).mpText, page, end, &entry))
        lua_pushinteger(L, end ? entry - 1 : entry);
    else
        lua_pushnil(L);
    return 1;
}

int luaTextGetPageStart(lua_State* L) {
    return TextPushPageEntry(L, false);
}
int luaTextGetPageEnd(lua_State* L) {
    return TextPushPageEntry(L, true);
}

// The lines (or only their count) the text object lays out: for argument 2 as text when two or more
// arguments were given, else for its own text. False without agent or text object.
bool TextLayLines(lua_State* L, std::vector<String>* lines, int* count) {
    const bool given = BindingArguments::Count(L) >= 2;
    Ptr<Agent> agent = AgentArgument(L, 1);
    const String text = given ? BindingArguments::Text(L, 2) : String();
    lua_settop(L, 0);
    const AgentTextObject object = AgentTextObject::Find(agent.get());
    if (object.mpText != nullptr) {
        if (lines == nullptr) {
            *count = given ? object.mpText->GetNumLines(text) : object.mpText->GetNumLines();
            return true;
        }
        DCArray<String> laid;
        *count = given ? object.mpText->GetLines(&laid, text) : object.mpText->GetLines(&laid);
        for (int i = 0; i < laid.GetSize(); ++i) lines->push_back(laid[i]);
        return true;
    }
    if (object.mpText2 != nullptr) {
        if (lines == nullptr) {
            *count = given ? object.mpText2->GetNumLines(text) : object.mpText2->GetNumLines();
            return true;
        }
        if (given)
            object.mpText2->GetLines(text, *lines);
        else
            object.mpText2->GetLines(*lines);
        *count = int(lines->size());
        return true;
    }
    return false;
}

int luaTextGetLines(lua_State* L) {
    std::vector<String> lines;
    int count = 0;
    if (!TextLayLines(L, &lines, &count)) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, int(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].c_str(), lines[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int luaTextGetNumLines(lua_State* L) {
    int count = 0;
    if (!TextLayLines(L, nullptr, &count)) count = 0;
    lua_pushinteger(L, count);
    return 1;
}

int luaTextGetLineHeight(lua_State* L) {
    const AgentTextObject text = TakeTextObject(L);
    lua_pushnumber(L, text.mpText != nullptr ? text.mpText->GetLineHeight() : 0.0f);
    return 1;
}

// The measured width or height of the text object's text, or of argument 2 when it is a text that is not
// empty: the legacy object's dimension as an absolute value, the styled object's extents as they are.
int TextMeasure(lua_State* L, bool height) {
    const String given = BindingArguments::Count(L) >= 2 ? BindingArguments::Text(L, 2) : String();
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const AgentTextObject text = AgentTextObject::Find(agent.get());
    float size = 0.0f;
    if (text.mpText != nullptr) {
        RenderObject_Text& t = *text.mpText;
        if (height)
            size = given.empty() ? t.GetTextYDim() : t.GetTextYDim(given);
        else
            size = given.empty() ? t.GetTextXDim() : t.GetTextXDim(given);
        size = std::fabs(size);
    } else if (text.mpText2 != nullptr) {
        Vector2 min(0.0f, 0.0f), max(0.0f, 0.0f);
        if (given.empty())
            text.mpText2->GetLocalRenderExtents(min, max);
        else
            text.mpText2->GetLocalRenderExtents(given, min, max);
        size = height ? max.y - min.y : max.x - min.x;
    }
    lua_pushnumber(L, size);
    return 1;
}

int luaTextGetWidth(lua_State* L) {
    return TextMeasure(L, false);
}
int luaTextGetHeight(lua_State* L) {
    return TextMeasure(L, true);
}

int luaTextGetExtents(lua_State* L) {
    const AgentTextObject text = TakeTextObject(L);
    Vector2 min(0.0f, 0.0f), max(0.0f, 0.0f);
    if (text.mpText2 != nullptr) text.mpText2->GetLocalRenderExtents(min, max);
    ScriptManager::PushVector2(L, min);
    ScriptManager::PushVector2(L, max);
    return 2;
}

int luaTextSetPlaybackController(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<PlaybackController> controller = BindingArguments::ControllerArgument(L, 2);
    lua_settop(L, 0);
    if (agent && controller) AgentTextObject::SetController(agent.get(), controller);
    return 0;
}

int luaTextCreatePlaybackController(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!AgentTextObject::Find(agent.get())) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(0.0f);
    const String name = String("ScriptTextPBC_") + agent->GetName();
    controller->SetName(Symbol(name.c_str()));
    // The text object keeps the controller; its table counts no reference.
    AgentTextObject::SetController(agent.get(), controller);
    return BindingArguments::PushControllerTable(L, controller.get());
}

int luaTextRenderEmptyChars(lua_State* L) {
    const bool on = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    RenderObject_Text::msbRenderEmptyChars = on;
    RenderObject_Text2::msbRenderEmptyChars = on;
    return 0;
}

int luaTextRefreshRenderedText(lua_State* L) {
    lua_settop(L, 0);
    RenderObject_Text::msForceCreateTextFrame = Metrics::mFrameNum;
    RenderObject_Text2::msForceCreateTextFrame = Metrics::mFrameNum;
    return 0;
}

}  // namespace

#define VH_TEXT(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaText, lua##name, #name)
VH_TEXT(TextGet);
VH_TEXT(TextSet);
VH_TEXT(TextEnableBackground);
VH_TEXT(TextGetBackgroundColor);
VH_TEXT(TextSetBackgroundColor);
VH_TEXT(TextSetColor);
VH_TEXT(TextSetFont);
VH_TEXT(TextSetKerning);
VH_TEXT(TextGetMinWidth);
VH_TEXT(TextSetMinWidth);
VH_TEXT(TextSetScale);
VH_TEXT(TextSetWidth);
VH_TEXT(TextSetHorizAlign);
VH_TEXT(TextSetVertAlign);
VH_TEXT(TextGetNumPages);
VH_TEXT(TextGetCurPage);
VH_TEXT(TextSetCurPage);
VH_TEXT(TextAdvancePage);
VH_TEXT(TextGetPageStart);
VH_TEXT(TextGetPageEnd);
VH_TEXT(TextGetLines);
VH_TEXT(TextGetNumLines);
VH_TEXT(TextGetLineHeight);
VH_TEXT(TextGetWidth);
VH_TEXT(TextGetHeight);
VH_TEXT(TextGetExtents);
VH_TEXT(TextSetPlaybackController);
VH_TEXT(TextCreatePlaybackController);
VH_TEXT(TextRenderEmptyChars);
VH_TEXT(TextRefreshRenderedText);
