#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTable.h"
#include "chore/ClipResourceFilter.h"
#include "chore/PerAgentClipResourceFilter.h"
#include "foundation/services/StringFilter.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourceGroups.h"

// The clip filters of chores, the resource group weights and the string filter as their descriptions
// make, copy and convert them.

namespace {

using OldFilter = Map<String, Set<Symbol>>;
using OldFilterCaseInsensitive = Map<String, Set<Symbol>, StringCompareCaseInsensitive>;

std::vector<std::string> Agents(const PerAgentClipResourceFilter& filter) {
    std::vector<std::string> names;
    for (const auto& entry : filter.mIncludedAgents) names.emplace_back(entry.first.c_str());
    return names;
}

template <class T>
MetaOpResult ConvertFrom(PerAgentClipResourceFilter& filter, const T& source) {
    Meta::ConvertFromInfo info{&source, MetaClassDescription_Typed<T>::GetMetaClassDescription()};
    return PerformMetaOperation(&filter, eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFrom, &info);
}

TEST(ClipResourceFilter, NewFilterLetsEveryResourceTakePart) {
    auto* filter = static_cast<ClipResourceFilter*>(LayoutOf<ClipResourceFilter>()->New());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->mbExclusiveMode);
    EXPECT_TRUE(filter->mResources.empty());
    EXPECT_TRUE(filter->IsResourceIncluded(Symbol("anything")));

    filter->mResources.insert(Symbol("hat"));
    EXPECT_FALSE(filter->IsResourceIncluded(Symbol("hat")));  // exclusive: every resource but those named
    EXPECT_TRUE(filter->IsResourceIncluded(Symbol("coat")));
    filter->mbExclusiveMode = false;  // inclusive: only those named
    EXPECT_TRUE(filter->IsResourceIncluded(Symbol("hat")));
    EXPECT_FALSE(filter->IsResourceIncluded(Symbol("coat")));
    LayoutOf<ClipResourceFilter>()->Delete(filter);
}

TEST(PerAgentClipResourceFilter, NewIsExclusiveAndCopiesHoldTheirOwnEntries) {
    MetaClassDescription* d = LayoutOf<PerAgentClipResourceFilter>();
    auto* filter = static_cast<PerAgentClipResourceFilter*>(d->New());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->mbExclusiveMode);
    EXPECT_TRUE(filter->mIncludedAgents.empty());
    EXPECT_TRUE(filter->mExcludedAgents.empty());

    filter->mIncludedAgents[String("Sam")].mResources.insert(Symbol("hat"));
    filter->mExcludedAgents.insert(String("Max"));
    filter->mExcludedAgents.insert(String("MAX"));  // one agent, whatever the case
    filter->mbExclusiveMode = false;
    EXPECT_EQ(filter->mExcludedAgents.size(), 1u);

    auto* copy = static_cast<PerAgentClipResourceFilter*>(d->New());
    ASSERT_NE(copy, nullptr);
    d->Destroy(copy);
    d->CopyConstruct(copy, filter);
    filter->mIncludedAgents[String("sam")].mResources.insert(Symbol("coat"));  // same agent, other case
    EXPECT_EQ(filter->mIncludedAgents.size(), 1u);
    EXPECT_EQ(filter->mIncludedAgents.begin()->second.mResources.size(), 2u);

    EXPECT_FALSE(copy->mbExclusiveMode);
    EXPECT_EQ(Agents(*copy), (std::vector<std::string>{"Sam"}));
    EXPECT_EQ(copy->mIncludedAgents.begin()->second.mResources.size(), 1u);
    EXPECT_EQ(copy->mExcludedAgents.size(), 1u);
    d->Delete(copy);
    d->Delete(filter);
}

TEST(PerAgentClipResourceFilter, ConvertsTheOlderPerAgentForms) {
    OldFilter old;
    old[String("Sam")] = Set<Symbol>();
    old[String("Sam")].insert(Symbol("hat"));
    old[String("sam")].insert(Symbol("coat"));  // byte order keeps both spellings apart
    old[String("Max")] = Set<Symbol>();

    PerAgentClipResourceFilter filter;
    filter.mExcludedAgents.insert(String("Lee"));
    EXPECT_EQ(ConvertFrom(filter, old), eMetaOpResultSuccess);
    EXPECT_FALSE(filter.mbExclusiveMode);
    // The filter's agents ignore case: Sam and sam are one entry, spelt as first inserted, holding both.
    EXPECT_EQ(Agents(filter), (std::vector<std::string>{"Max", "Sam"}));
    const ClipResourceFilter& sam = filter.mIncludedAgents[String("SAM")];
    EXPECT_FALSE(sam.mbExclusiveMode);
    EXPECT_EQ(sam.mResources.size(), 2u);
    EXPECT_TRUE(sam.IsResourceIncluded(Symbol("coat")));
    EXPECT_FALSE(sam.IsResourceIncluded(Symbol("boots")));
    const ClipResourceFilter& max = filter.mIncludedAgents[String("Max")];
    EXPECT_FALSE(max.mbExclusiveMode);
    EXPECT_TRUE(max.mResources.empty());
    EXPECT_EQ(filter.mExcludedAgents.size(), 1u);  // untouched

    OldFilterCaseInsensitive older;
    older[String("Ann")].insert(Symbol("cup"));
    PerAgentClipResourceFilter other;
    EXPECT_EQ(ConvertFrom(other, older), eMetaOpResultSuccess);
    EXPECT_EQ(Agents(other), (std::vector<std::string>{"Ann"}));
    EXPECT_FALSE(other.mbExclusiveMode);

    // An empty old filter leaves the new one as it was.
    PerAgentClipResourceFilter untouched;
    EXPECT_EQ(ConvertFrom(untouched, OldFilter()), eMetaOpResultSuccess);
    EXPECT_TRUE(untouched.mbExclusiveMode);
    EXPECT_TRUE(untouched.mIncludedAgents.empty());
}

TEST(PerAgentClipResourceFilter, OtherSourcesGoToTheDefaultConversion) {
    PerAgentClipResourceFilter filter;
    int32_t number = 3;
    EXPECT_EQ(ConvertFrom(filter, number), eMetaOpResultFailure);
    Map<String, float> weights;
    weights[String("Sam")] = 1.0f;
    EXPECT_EQ(ConvertFrom(filter, weights), eMetaOpResultFailure);
    EXPECT_TRUE(filter.mbExclusiveMode);
    EXPECT_TRUE(filter.mIncludedAgents.empty());

    // A null source or argument record changes nothing.
    Meta::ConvertFromInfo nullSource{nullptr,
                                     MetaClassDescription_Typed<OldFilter>::GetMetaClassDescription()};
    EXPECT_EQ(PerformMetaOperation(&filter, eMetaOpConvertFrom, nullptr, &nullSource), eMetaOpResultFailure);
    EXPECT_EQ(PerAgentClipResourceFilter::MetaOperation_ConvertFrom(
                  &filter, LayoutOf<PerAgentClipResourceFilter>(), nullptr, nullptr),
              eMetaOpResultFailure);
    EXPECT_TRUE(filter.mIncludedAgents.empty());
}

TEST(ResourceGroups, DescriptionMakesAndCopiesTheWeights) {
    MetaClassDescription* d = LayoutOf<ResourceGroups>();
    auto* groups = static_cast<ResourceGroups*>(d->New());
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(groups->mGroups.empty());
    groups->mGroups[String("faces")] = 0.5f;
    groups->mGroups[String("bodies")] = 2.0f;
    EXPECT_EQ(PerformMetaOperation(groups, d, nullptr, eMetaOpAddToPanel, nullptr, nullptr),
              eMetaOpResultSuccess);

    auto* copy = static_cast<ResourceGroups*>(d->New());
    ASSERT_NE(copy, nullptr);
    d->Destroy(copy);
    d->CopyConstruct(copy, groups);
    groups->mGroups.clear();
    ASSERT_EQ(copy->mGroups.size(), 2u);
    EXPECT_EQ(copy->mGroups[String("bodies")], 2.0f);
    EXPECT_EQ(copy->mGroups[String("faces")], 0.5f);
    d->Delete(copy);
    d->Delete(groups);
}

TEST(StringFilter, DescriptionCopiesTheMasks) {
    MetaClassDescription* d = LayoutOf<StringFilter>();
    auto* filter = static_cast<StringFilter*>(d->New());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->mFilterStrings.empty());
    filter->Add(String("camera"));
    auto* copy = static_cast<StringFilter*>(d->New());
    ASSERT_NE(copy, nullptr);
    d->Destroy(copy);
    d->CopyConstruct(copy, filter);
    filter->Remove(String("camera"));
    EXPECT_TRUE(copy->Test("maincamera01"));
    EXPECT_FALSE(copy->Test("light"));
    d->Delete(copy);
    d->Delete(filter);
}

}  // namespace
