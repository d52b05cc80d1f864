#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaTypeName.h"

// Declarative registration bodies.
//
// A type's registration body is one call that lists what its description holds:
//
//     MetaDescribe<Flags>(d, {.mClassFlags = eClassFlagNoBlock},
//                         META_MEMBER(Flags, mFlags, 0),
//                         MetaOp{eMetaOpAddToPanel, &Flags::MetaOperation_AddToPanel});
//
// Items are applied in the order written: members are appended in that order, a MetaValue is linked to
// the member written before it (at the head of its list, so the list runs from the last value to the
// first), and operations are installed in that order (each goes to the front of the operation list; the
// first installation of an id wins). The records live in static storage owned by the call, one set per
// host type, and are refilled when the description is built again after a shutdown.

struct MetaClassSpec {
    uint32_t mClassFlags = 0;                            // or-ed into the description's flags
    const char* mpExtension = nullptr;                   // resource extension, or null
    const MetaTypedFunctionTable* mpTypedOps = nullptr;  // null keeps the default five-slot table
};

struct MetaMemberSpec {
    const char* mpName;
    int32_t mOffset;
    uint32_t mFlags;
    MetaClassDescription* (*mpGetType)();
};

struct MetaOp {
    int32_t mId;
    MetaOperation mpFn;
};

struct MetaValue {
    const char* mpName;
    int32_t mValue;
    uint32_t mFlags = 0;  // the named value's own flags (0x20 marks a range bound)
};

namespace MetaDescribeDetail {

// One item in the fields its kind uses (32 bytes): every registration body builds its list of items on the
// stack at start-up, and the code that stores them is most of each body.
struct Item {
    enum Kind : uint32_t { eMember, eOperation, eValue } mKind;
    int32_t mNumber;    // a member's offset, an operation's id, a named value
    uint32_t mFlags;    // a member's or a named value's flags
    const char* mpName;  // a member's or a named value's name
    union {
        MetaClassDescription* (*mpGetType)();  // a member's type
        MetaOperation mpOpFn;                    // an operation's function
    };

    Item(const MetaMemberSpec& m)
        : mKind(eMember), mNumber(m.mOffset), mFlags(m.mFlags), mpName(m.mpName), mpGetType(m.mpGetType) {}
    Item(const MetaOp& o) : mKind(eOperation), mNumber(o.mId), mFlags(0), mpName(nullptr), mpOpFn(o.mpFn) {}
    Item(const MetaValue& v)
        : mKind(eValue), mNumber(v.mValue), mFlags(v.mFlags), mpName(v.mpName), mpGetType(nullptr) {}
};

void Fill(MetaClassDescription* d, const MetaClassSpec& spec, std::initializer_list<Item> items,
          MetaMemberDescription* members, MetaOperationDescription* ops, MetaEnumDescription* values);

// The name of a base-class member: "Baseclass_" and the base's stored type name.
template <class Base>
struct BaseName {
    static constexpr auto value = MetaName{"Baseclass_"} + MetaTypeName<Base>::value;
};

// Byte offset of the Base part inside a Host object.
template <class Host, class Base>
int32_t BaseOffset() {
    alignas(Host) static char probe[sizeof(Host)];
    Host* host = reinterpret_cast<Host*>(probe);
    return static_cast<int32_t>(reinterpret_cast<char*>(static_cast<Base*>(host)) - probe);
}

}  // namespace MetaDescribeDetail

template <class Host, class... Items>
void MetaDescribe(MetaClassDescription* d, const MetaClassSpec& spec, const Items&... items) {
    constexpr size_t kMembers = (size_t{0} + ... + size_t{std::is_same_v<Items, MetaMemberSpec>});
    constexpr size_t kOps = (size_t{0} + ... + size_t{std::is_same_v<Items, MetaOp>});
    constexpr size_t kValues = (size_t{0} + ... + size_t{std::is_same_v<Items, MetaValue>});
    // Written at every start: packed at the records' own alignment (see smDescription).
    alignas(alignof(MetaMemberDescription)) static MetaMemberDescription members[kMembers > 0 ? kMembers : 1];
    alignas(alignof(MetaOperationDescription)) static MetaOperationDescription ops[kOps > 0 ? kOps : 1];
    alignas(alignof(MetaEnumDescription)) static MetaEnumDescription values[kValues > 0 ? kValues : 1];
    MetaDescribeDetail::Fill(d, spec, {MetaDescribeDetail::Item(items)...}, members, ops, values);
}

// A data member: its name as written, its offset, its member flags and its type's description.
#define META_MEMBER(Host, member, flags)                                                    \
    MetaMemberSpec {                                                                        \
#member, META_MEMBER_OFFSET(Host, member), static_cast < uint32_t>(flags),          \
            &MetaClassDescription_Typed < decltype(Host::member)> ::GetMetaClassDescription \
    }

// A base class with further member flags beside eMemberFlagBaseClass.
#define META_BASE_CLASS_FLAGS(Host, Base, flags)                                                         \
    MetaMemberSpec {                                                                                     \
        MetaDescribeDetail::BaseName<Base>::value.c_str(), MetaDescribeDetail::BaseOffset<Host, Base>(), \
            static_cast<uint32_t>(eMemberFlagBaseClass | (flags)),                                       \
            &MetaClassDescription_Typed<Base>::GetMetaClassDescription                                   \
    }

// A base class, as the member "Baseclass_<base name>" with eMemberFlagBaseClass.
#define META_BASE_CLASS(Host, Base) META_BASE_CLASS_FLAGS(Host, Base, 0)
