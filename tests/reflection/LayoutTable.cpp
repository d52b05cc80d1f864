#include "LayoutTable.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "foundation/text/CRC64.h"
#include "reflection/MetaOperations.h"
#include "reflection/TypeNames.h"

namespace {

std::string Text(const char* text) {
    if (text == nullptr) return "(null)";
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

bool SameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

void CheckValues(const LayoutMember& expected, const MetaMemberDescription& member, std::ostringstream& out) {
    std::vector<LayoutValue> actual;
    for (const MetaEnumDescription* v = member.mpValues; v != nullptr; v = v->mpNext) {
        actual.push_back({v->mpName, v->mValue});
        if (v->mFlags != 0) {
            out << "  member " << expected.mpName << ": value " << Text(v->mpName) << " has flags "
                << Hex(v->mFlags) << ", expected 0\n";
        }
    }
    const size_t common = std::min(actual.size(), expected.mValues.size());
    for (size_t i = 0; i < common; ++i) {
        if (!SameText(actual[i].mpName, expected.mValues[i].mpName) ||
            actual[i].mValue != expected.mValues[i].mValue) {
            out << "  member " << expected.mpName << ": value #" << i << " is " << Text(actual[i].mpName)
                << " = " << actual[i].mValue << ", expected " << Text(expected.mValues[i].mpName) << " = "
                << expected.mValues[i].mValue << "\n";
        }
    }
    for (size_t i = common; i < actual.size(); ++i) {
        out << "  member " << expected.mpName << ": unexpected value #" << i << " " << Text(actual[i].mpName)
            << " = " << actual[i].mValue << "\n";
    }
    for (size_t i = common; i < expected.mValues.size(); ++i) {
        out << "  member " << expected.mpName << ": missing value #" << i << " "
            << Text(expected.mValues[i].mpName) << " = " << expected.mValues[i].mValue << "\n";
    }
}

}  // namespace

::testing::AssertionResult CheckLayout(const LayoutRow& row) {
    std::ostringstream out;
    const MetaClassDescription* d = row.mpGetDescription != nullptr ? row.mpGetDescription() : nullptr;
    if (d == nullptr) {
        return ::testing::AssertionFailure() << "layout of " << Text(row.mpTypeName) << ": no description";
    }
    if (!d->IsInitialized()) out << "  the description is not registered\n";
    if (!SameText(d->mpTypeName, row.mpTypeName)) {
        out << "  type name is " << Text(d->mpTypeName) << ", expected " << Text(row.mpTypeName) << "\n";
    }
    if (row.mpTypeName != nullptr) {
        char internal[kTypeNameBufferSize];
        MakeInternalTypeName(row.mpTypeName, internal, sizeof(internal));
        const uint64_t hash = CRC64_CaseInsensitive(0, internal);
        if (d->mHash != hash) {
            out << "  hash is " << std::hex << d->mHash << ", expected " << hash << std::dec
                << " (the symbol of \"" << internal << "\")\n";
        }
    }
    const uint32_t flags = d->mClassFlags.load() & ~static_cast<uint32_t>(eClassFlagInitialized);
    if (flags != row.mClassFlags) {
        out << "  class flags are " << Hex(flags) << ", expected " << Hex(row.mClassFlags) << "\n";
    }
    if (!SameText(d->mpExtension, row.mpExtension)) {
        out << "  extension is " << Text(d->mpExtension) << ", expected " << Text(row.mpExtension) << "\n";
    }

    size_t index = 0;
    const MetaMemberDescription* m = d->mpFirstMember;
    for (; m != nullptr && index < row.mMembers.size(); m = m->mpNextMember, ++index) {
        const LayoutMember& expected = row.mMembers[index];
        if (!SameText(m->mpName, expected.mpName)) {
            out << "  member #" << index << " is " << Text(m->mpName) << ", expected "
                << Text(expected.mpName) << "\n";
            continue;
        }
        const char* typeName = m->mpMemberType != nullptr ? m->mpMemberType->mpTypeName : nullptr;
        if (!SameText(typeName, expected.mpTypeName)) {
            out << "  member " << expected.mpName << ": type is " << Text(typeName) << ", expected "
                << Text(expected.mpTypeName) << "\n";
        }
        if (m->mFlags != expected.mFlags) {
            out << "  member " << expected.mpName << ": flags are " << Hex(m->mFlags) << ", expected "
                << Hex(expected.mFlags) << "\n";
        }
        if (m->mpHostClass != d) out << "  member " << expected.mpName << ": host is another description\n";
        CheckValues(expected, *m, out);
    }
    for (; m != nullptr; m = m->mpNextMember, ++index) {
        out << "  unexpected member #" << index << " " << Text(m->mpName) << "\n";
    }
    for (; index < row.mMembers.size(); ++index) {
        out << "  missing member #" << index << " " << Text(row.mMembers[index].mpName) << "\n";
    }

    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.push_back(op->mId);
    std::vector<int> expectedIds = row.mOperationIds;
    std::sort(ids.begin(), ids.end());
    std::sort(expectedIds.begin(), expectedIds.end());
    if (ids != expectedIds) {
        out << "  operations are {";
        for (size_t i = 0; i < ids.size(); ++i) out << (i ? ", " : "") << ids[i];
        out << "}, expected {";
        for (size_t i = 0; i < expectedIds.size(); ++i) out << (i ? ", " : "") << expectedIds[i];
        out << "}\n";
    }

    const std::string differences = out.str();
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "layout of " << Text(row.mpTypeName) << " differs:\n"
                                         << differences;
}

LayoutRow EnumWrapperLayout(const char* typeName, MetaClassDescription* (*getDescription)(),
                            std::initializer_list<LayoutValue> declaredValues) {
    std::vector<LayoutValue> listOrder(declaredValues.begin(), declaredValues.end());
    std::reverse(listOrder.begin(), listOrder.end());
    return LayoutRow{typeName,
                     getDescription,
                     0x8008,
                     nullptr,
                     {{"mVal", "int32", eMemberFlagEnum, listOrder},
                      {"Baseclass_EnumBase", "EnumBase", eMemberFlagBaseClass}},
                     {eMetaOpConvertFrom, eMetaOpFromString, eMetaOpToString, eMetaOpEquivalence}};
}
