#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ActingFixture.h"
#include "acting/StyleGuide.h"
#include "foundation/text/TextBuffer.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "resource/HandleObjectInfoCache.h"

// The acting fixture with style guides in the object cache; the mapper's remembered warnings go after each
// test (StyleGuide::Shutdown, as the engine's shutdown runs it).
class StyleGuideFixture : public ActingFixture {
protected:
    void TearDown() override {
        StyleGuide::Shutdown();
        ActingFixture::TearDown();
    }

public:
    // `object` in the cache under `name`; the cache owns it.
    template <class T>
    static Handle<T> Cache(const char* name, T* object) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type));
    }
    // A handle naming a resource that nothing holds.
    template <class T>
    static Handle<T> Named(const char* name) {
        Handle<T> handle;
        handle = Symbol(name);
        return handle;
    }
    // A guide with one class per name, in order, the first the default.
    static StyleGuide* MakeGuide(std::initializer_list<const char*> names) {
        auto* guide = new StyleGuide();
        for (const char* name : names) guide->AddPaletteClass(true)->mName = name;
        return guide;
    }
    static std::vector<int32_t> Ids(const StyleGuide& guide) {
        std::vector<int32_t> ids;
        for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) ids.push_back(guide.mPaletteClassPtrs[i]->miUniqueID);
        return ids;
    }
    static std::vector<std::string> Names(const StyleGuide& guide) {
        std::vector<std::string> names;
        for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i)
            names.emplace_back(guide.mPaletteClassPtrs[i]->mName.c_str());
        return names;
    }
};

// A range as a pair, for comparisons.
inline std::pair<float, float> R(const TRange<float>& range) { return {range.min, range.max}; }

// Collects the process console's lines while it lives.
class StyleGuideConsoleCapture {
public:
    StyleGuideConsoleCapture() {
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<StyleGuideConsoleCapture, void(const TextBuffer::Line&)>(this, &StyleGuideConsoleCapture::OnLine));
        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    ~StyleGuideConsoleCapture() { ConsoleBase::pgCon = mpPrevious; }
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }

    std::vector<std::string> mLines;

private:
    ConsoleBase mConsole;
    ConsoleBase* mpPrevious = nullptr;
};
