#include "foundation/Periodic.h"

constinit Periodic::List Periodic::PeriodicList;

namespace {
// The object CallAll visits next; a destructor that unlinks it moves the walk on.
constinit Periodic* sWalkNext = nullptr;
}  // namespace

void Periodic::CallAll() {
    Periodic* const outer = sWalkNext;  // a PeriodicCall that walks again keeps the outer walk's place
    for (Periodic* object = PeriodicList.mpHead; object != nullptr; object = sWalkNext) {
        sWalkNext = object->mpNext;
        object->PeriodicCall();
    }
    sWalkNext = outer;
}

Periodic::Periodic() {
    List& list = PeriodicList;
    mpNext = list.mpHead;
    if (list.mpHead != nullptr)
        list.mpHead->mpPrev = this;
    else
        list.mpTail = this;
    list.mpHead = this;
    ++list.mCount;
}

Periodic::~Periodic() {
    List& list = PeriodicList;
    if (sWalkNext == this) sWalkNext = mpNext;
    if (mpPrev != nullptr)
        mpPrev->mpNext = mpNext;
    else
        list.mpHead = mpNext;
    if (mpNext != nullptr)
        mpNext->mpPrev = mpPrev;
    else
        list.mpTail = mpPrev;
    --list.mCount;
    mpPrev = mpNext = nullptr;
}
