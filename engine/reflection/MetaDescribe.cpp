#include "reflection/MetaDescribe.h"

void MetaDescribeDetail::Fill(MetaClassDescription* d, const MetaClassSpec& spec,
                              std::initializer_list<Item> items, MetaMemberDescription* members,
                              MetaOperationDescription* ops, MetaEnumDescription* values) {
    d->mClassFlags.fetch_or(spec.mClassFlags);
    if (spec.mpExtension != nullptr) d->mpExtension = spec.mpExtension;
    if (spec.mpTypedOps != nullptr) d->mpTypedOps = spec.mpTypedOps;
    MetaMemberDescription* last = nullptr;
    for (const Item& item : items) {
        switch (item.mKind) {
            case Item::eMember: {
                MetaMemberDescription* m = members++;
                *m = MetaMemberDescription{};
                m->mpName = item.mpName;
                m->mOffset = item.mNumber;
                m->mFlags = item.mFlags;
                m->mpMemberType = item.mpGetType();
                d->AddMember(m);
                last = m;
                break;
            }
            case Item::eOperation: {
                MetaOperationDescription* op = ops++;
                *op = MetaOperationDescription{item.mNumber, item.mpOpFn, nullptr};
                d->InstallSpecializedMetaOperation(op);
                break;
            }
            case Item::eValue: {
                MetaEnumDescription* v = values++;
                *v = MetaEnumDescription{item.mpName, item.mFlags, item.mNumber, nullptr};
                if (last != nullptr) last->AddValue(v);
                break;
            }
        }
    }
}
