#include "foundation/Periodic.h"

constinit Periodic::List Periodic::PeriodicList;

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
