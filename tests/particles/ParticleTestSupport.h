#pragma once

#include <gtest/gtest.h>

#include "../scene/SceneTestSupport.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace particletest {

// The object's stored form (the first pass, then the second when the first succeeded), written into a
// temporary meta stream; `result` is what the passes answered.
template <class T>
Ptr<DataStream> Write(T& object, MetaOpResult* result = nullptr) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    MetaOpResult r = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    if (r == eMetaOpResultSuccess)
        r = PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out);
    if (result != nullptr) *result = r;
    return out.CloseAndDetachStream();
}

// Only the default member pass of the object: a stream that holds the members and nothing after them.
template <class T>
Ptr<DataStream> WriteMembersOnly(T& object) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&object, MetaClassDescription_Typed<T>::GetMetaClassDescription(),
                                                 nullptr, &out),
              eMetaOpResultSuccess);
    return out.CloseAndDetachStream();
}

// Both passes over the stored form, as a load runs them.
template <class T>
MetaOpResult Read(const Ptr<DataStream>& file, T& object) {
    MetaStream in;
    if (!file || !in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    const MetaOpResult result = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    if (result != eMetaOpResultSuccess) return result;
    return PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
}

}  // namespace particletest
