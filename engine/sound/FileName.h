#pragma once

#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaForward.h"

// The name of a resource file of a known type. Only the name's symbol is stored; the type is fixed by
// FileName<T>.
class FileNameBase {
public:
    static constexpr char kMetaTypeName[] = "FileNameBase";

    FileNameBase() = default;
    FileNameBase(const Symbol& name, const MetaClassDescription* type) : mFileName(name), mpType(type) {}

    friend bool operator==(const FileNameBase& a, const FileNameBase& b) {
        return a.mFileName == b.mFileName;
    }
    friend bool operator<(const FileNameBase& a, const FileNameBase& b) { return a.mFileName < b.mFileName; }

    Symbol mFileName;
    const MetaClassDescription* mpType = nullptr;  // the named type; not stored

    // One member, mFileName.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

template <class T>
class FileName : public FileNameBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"FileName<"} + MetaTypeName<T>::value + MetaName{">"};

    FileName() : FileNameBase(Symbol(), MetaClassDescription_Typed<T>::GetMetaClassDescription()) {}
    explicit FileName(const Symbol& name)
        : FileNameBase(name, MetaClassDescription_Typed<T>::GetMetaClassDescription()) {}

    // The base member "Baseclass_FileNameBase".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
