#include <cstring>
#include <new>

#include "foundation/text/TextBuffer.h"
#include "reflection/MetaDescribe.h"

namespace {

constexpr size_t kDescribedLineSize = sizeof(TextBuffer::Line) + TextBuffer::Line::kDescribedTextBytes;

void ConstructLine(void* obj) {
    std::memset(obj, 0, kDescribedLineSize);
}
void* NewLine() {
    void* obj = ::operator new(kDescribedLineSize, std::nothrow);
    if (obj != nullptr) ConstructLine(obj);
    return obj;
}
void DeleteLine(void* obj) {
    ::operator delete(obj);
}
void CopyConstructLine(void* dst, void* src) {
    std::memcpy(dst, src, sizeof(TextBuffer::Line));
}
void DestroyLine(void*) {}

constexpr MetaTypedFunctionTable kLineTable{&NewLine,           &DeleteLine,  &ConstructLine,
                                            &CopyConstructLine, &DestroyLine, nullptr};

}  // namespace

void TextBuffer::Line::InternalGetMetaClassDescription(MetaClassDescription* d) {
    d->mClassSize = static_cast<uint32_t>(kDescribedLineSize);
    // clang-format off
    MetaDescribe<Line>(d,
                       {.mpTypedOps = &kLineTable},
                       META_MEMBER(Line, mLength, 0));
    // clang-format on
}
