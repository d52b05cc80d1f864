#include "foundation/ScopedTimer.h"

#include <cstdio>

#include "foundation/Metrics.h"

namespace {

String ScopeKey(const String& scope, const String& tag) {
    String key = scope;
    key += ":";
    key += tag;
    return key;
}

}  // namespace

ScopedTimer::ScopedTimer(const String& scope, const String& tag, bool record)
    : mbRecord(record), mScope(scope), mTag(tag) {}

ScopedTimer::~ScopedTimer() {
    stop();
}

void ScopedTimer::start() {
    mbRunning = true;
    mElapsed = 0.0;
    mStart = TimeStamp::GetMilliseconds();
}

void ScopedTimer::stop() {
    if (!mbRunning) return;
    mbRunning = false;
    mElapsed = static_cast<double>(static_cast<uint32_t>(TimeStamp::GetMilliseconds() - mStart)) * 0.001;
    if (!mbRecord) return;
    if (!mScope.empty()) ScopedTimerCache::Get().recordScopeTime(mScope, mTag, mElapsed);
    if (!mTag.empty()) ScopedTimerCache::Get().recordTagTime(mTag, mElapsed);
}

double ScopedTimer::getSecondsElapsed() const {
    if (mbRunning)
        return static_cast<double>(static_cast<uint32_t>(TimeStamp::GetMilliseconds() - mStart)) * 0.001;
    return mElapsed;
}

std::ostream& operator<<(std::ostream& out, const ScopedTimer& timer) {
    return out << timer.mScope.c_str() << " -  Elapsed: " << timer.getSecondsElapsed() << "\n";
}

ScopedTimerCache& ScopedTimerCache::Get() {
    static ScopedTimerCache smSingleton;
    return smSingleton;
}

void ScopedTimerCache::recordScopeTime(const String& scope, const String& tag, double seconds) {
    const String key = ScopeKey(scope, tag);
    if (mScopeTimes.count(key)) {
        std::fprintf(stderr, "Warning: Duplicate profile found! %s \n", key.c_str());
        return;
    }
    mScopeTimes.emplace(key, seconds);
}

void ScopedTimerCache::recordTagTime(const String& tag, double seconds) {
    mTagTimes[tag] += seconds;
}

double ScopedTimerCache::getScopedTime(const String& scope, const String& tag) const {
    auto it = mScopeTimes.find(ScopeKey(scope, tag));
    return it == mScopeTimes.end() ? -1.0 : it->second;
}

double ScopedTimerCache::getCumulativeTagTime(const String& tag) const {
    auto it = mTagTimes.find(tag);
    return it == mTagTimes.end() ? -1.0 : it->second;
}

void ScopedTimerCache::print(std::ostream& out) const {
    for (const auto& [tag, total] : mTagTimes) {
        out << tag.c_str() << " : " << total << "\n";
        for (const auto& [key, time] : mScopeTimes) {
            if (!key.HasSubstring(tag)) continue;
            String shown = key;
            shown.RemoveAllOccurrences(tag);
            out << "\t" << shown.c_str() << " : " << time << "\n";
        }
    }
}
