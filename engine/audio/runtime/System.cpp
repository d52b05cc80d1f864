#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/SystemState.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "foundation/threads/ThreadParams.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace AudioRuntime {

namespace {

constexpr size_t kDefaultBudget = 0x5000000;
// The null output never mixes more than this at once, however long the caller left between updates.
constexpr double kNullMaxCatchUpFrames = kOutputRate * 0.5;
// A stream's reader decodes this many frames at a time; its ring holds at least half a second more.
constexpr uint32_t kStreamBlockFrames = 4096;
// The loader thread looks at the streams this often even when nobody wakes it.
constexpr unsigned kLoaderPeriodMs = 10;
// Offline mixes are cut into pieces this long so that the streams are refilled in between.
constexpr int kOfflineStreamSlice = 4096;

uint64_t StreamCapacity(const SoundData& data) {
    uint64_t capacity = 1;
    while (capacity < static_cast<uint64_t>(data.rate) / 2 + kStreamBlockFrames) capacity <<= 1;
    return capacity;
}

size_t StreamBytes(const SoundData& data) {
    return static_cast<size_t>(StreamCapacity(data)) * (data.channels * sizeof(float) + sizeof(uint32_t) + sizeof(int16_t));
}

// While SDL looks for a sound device, the ALSA library it loads prints lines of its own on stderr (eight on a
// machine without a sound card, each naming a configuration file of the library). They are kept while the
// device opens: dropped when the engine says itself that there is no device, printed as the library would
// have printed them when a device opened. SDL loads the library by its name at run time, and so does this:
// without it (or without its handler hook) nothing is kept and nothing changes.
class AlsaLinesWhileOpening {
public:
    AlsaLinesWhileOpening() {
        mLibrary = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (mLibrary == nullptr) return;
        mSetHandler = reinterpret_cast<SetHandler>(dlsym(mLibrary, "snd_lib_error_set_handler"));
        if (mSetHandler == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(KeptLock());
            Kept() = std::string();
            Keeping() = true;
        }
        mSetHandler(&Keep);
    }
    AlsaLinesWhileOpening(const AlsaLinesWhileOpening&) = delete;
    AlsaLinesWhileOpening& operator=(const AlsaLinesWhileOpening&) = delete;
    ~AlsaLinesWhileOpening() { End(true); }

    // The device's fate is known: the library's own handler again, and the kept lines printed or dropped.
    void End(bool print) {
        if (mSetHandler != nullptr) {
            mSetHandler(nullptr);
            std::string kept;
            {
                std::lock_guard<std::mutex> lock(KeptLock());
                Keeping() = false;
                kept.swap(Kept());
            }
            if (print && !kept.empty()) std::fputs(kept.c_str(), stderr);
            mSetHandler = nullptr;
        }
        if (mLibrary != nullptr) dlclose(mLibrary);
        mLibrary = nullptr;
    }

private:
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    static std::mutex& KeptLock() {
        static std::mutex lock;
        return lock;
    }
    static std::string& Kept() {
        static std::string kept;
        return kept;
    }
    static bool& Keeping() {
        static bool keeping = false;
        return keeping;
    }
    // At most this much is kept: a library that prints on and on is cut short.
    static constexpr size_t kMostKept = 16384;
    static void Keep(const char* file, int line, const char* function, int err, const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
        va_end(args);
        char whole[768];
        std::snprintf(whole, sizeof whole, "ALSA lib %s:%d:(%s) %s%s%s\n", file != nullptr ? file : "?", line,
                      function != nullptr ? function : "?", text, err != 0 ? ": " : "",
                      err != 0 ? std::strerror(err < 0 ? -err : err) : "");
        std::lock_guard<std::mutex> lock(KeptLock());
        if (Keeping() && Kept().size() < kMostKept) Kept() += whole;
    }

    void* mLibrary = nullptr;
    SetHandler mSetHandler = nullptr;
};

OutputKind OutputFromEnvironment() {
    const char* value = std::getenv("VH_AUDIO_OUTPUT");
    if (!value) return kOutputDevice;
    if (std::strcmp(value, "offline") == 0) return kOutputOffline;
    if (std::strcmp(value, "capture") == 0) return kOutputCapture;
    if (std::strcmp(value, "null") == 0) return kOutputNull;
    return kOutputDevice;
}

void DeviceCallback(void* user, Uint8* stream, int length) {
    Mixer* mixer = static_cast<Mixer*>(user);
    mixer->Render(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float) * kOutputChannels));
}

int LoaderEntry(void* user) {
    static_cast<SystemState*>(user)->RunLoader();
    return 0;
}

bool WriteWav(const char* path, const std::vector<float>& samples) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = kOutputRate;
    info.channels = kOutputChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / kOutputChannels);
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// SDL's device events, taken from its queue: any output device added or removed changes the list; the
// removal of ours loses it.
void PollSdlDevices(uint32_t device, DeviceEvents* events) {
    SDL_Event queued[16];
    int count = 0;
    while ((count = SDL_PeepEvents(queued, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
        for (int i = 0; i < count; ++i) {
            if (queued[i].adevice.iscapture) continue;
            events->listChanged = true;
            if (queued[i].type == SDL_AUDIODEVICEREMOVED && queued[i].adevice.which == device) events->lost = true;
        }
    }
}

}  // namespace

const char* ResultText(Result result) {
    switch (result) {
    case Ok: return "ok";
    case ErrFileBad: return "the file is not a sound this runtime reads";
    case ErrFileEof: return "end of file";
    case ErrFileNotFound: return "file not found";
    case ErrInvalidHandle: return "the channel is no longer playing";
    case ErrInvalidParam: return "an argument is out of range";
    case ErrMemory: return "the sound does not fit in the memory budget";
    case ErrNotReady: return "the sound is still opening";
    case ErrUninitialized: return "the audio system is not initialised";
    }
    return "unknown result";
}

// ---- SystemState -------------------------------------------------------------------------------------

void SystemState::Send(const Command& command) {
    while (!mixer->commands.Push(command)) {
        // The ring is full: the caller's thread drains it itself while the mixer cannot run.
        if (MixerOnCallerThread()) {
            mixer->DrainCommands();
        } else {
            SDL_LockAudioDevice(device);
            mixer->DrainCommands();
            SDL_UnlockAudioDevice(device);
        }
    }
}

void SystemState::SendControl(const ChannelControl& control, CommandOp op, float f0, int arg, uint32_t u0) {
    if (control.mMixIndex < 0) return;
    Command c{op};
    c.group = control.mIsGroup;
    c.index = control.mMixIndex;
    c.f[0] = f0;
    c.arg = arg;
    c.u[0] = u0;
    Send(c);
}

void SystemState::DetachChannel(Channel* channel, bool stopInMixer) {
    const int voice = channel->mMixIndex;
    if (voice < 0) return;
    if (stopInMixer) {
        Command c{CommandOp::VoiceStop};
        c.index = voice;
        c.u[0] = channel->mSerial;
        Send(c);
    }
    if (voiceOwner[voice] == channel) voiceOwner[voice] = nullptr;
    channel->mMixIndex = -1;
    channel->mStream = nullptr;  // the mixer lets the reader go
    endedChannels.push_back(channel);
}

int SystemState::FreeVoices() const {
    int free = 0;
    for (int i = 0; i < maxVoices; ++i) {
        const Channel* c = voiceOwner[i];
        if (!c || mixer->published[i].endedSerial.load(std::memory_order_acquire) == c->mSerial) ++free;
    }
    return free;
}

float SystemState::QuietestAudibility() const {
    float quietest = 0;
    for (int i = 0; i < maxVoices; ++i) {
        float a = 0;
        if (!voiceOwner[i] || voiceOwner[i]->getAudibility(&a) != Ok) return 0;
        if (i == 0 || a < quietest) quietest = a;
    }
    return quietest;
}

float SystemState::GroupAudibility(const ChannelGroup* group) const {
    float gain = 1.0f;
    for (const ChannelGroup* g = group; g; g = g->mParent) {
        gain *= (g->mMute || g->mPaused) ? 0.0f : g->mVolume;
    }
    return gain;
}

Result SystemState::DecodeOne(const ByteSource& source, bool headerOnly, bool stream, std::unique_ptr<SoundData>& out) {
    const size_t taken = used.load();
    const size_t left = taken >= budget ? 0 : budget - taken;
    // A stream reads only its header now; each play decodes it anew in blocks.
    Result result = DecodeSound(source, left, headerOnly || stream, out);
    if (result == Ok && stream) {
        auto kept = std::make_shared<StreamSource>();
        kept->source = source;
        if (source.memory) {
            kept->bytes.assign(source.memory, source.memory + source.memorySize);
            kept->source.memory = kept->bytes.data();
        }
        out->stream = true;
        out->bytes = kept->bytes.size();
        out->streamSource = std::move(kept);
        if (out->bytes > left) {
            out.reset();
            result = ErrMemory;
        }
    }
    if (result == Ok) {
        used.fetch_add(out->bytes);
    }
    return result;
}

Result SystemState::Decode(OpenJob& job) {
    const bool stream = (job.sound->mMode & kModeCreateStream) && !job.headerOnly;
    if (job.subRanges.empty()) {
        job.result = DecodeOne(job.source, job.headerOnly, stream, job.data);
    } else {
        // A block of several sound files: each decodes from its own range, and only inside it.
        job.result = Ok;
        for (const auto& [offset, length] : job.subRanges) {
            if (offset > job.source.memorySize || length > job.source.memorySize - offset) {
                job.result = ErrFileBad;
                break;
            }
            ByteSource part = job.source;
            part.memory += offset;
            part.memorySize = length;
            job.subData.emplace_back();
            job.result = DecodeOne(part, job.headerOnly, stream, job.subData.back());
            if (job.result != Ok) {
                job.subData.pop_back();
                break;
            }
        }
        if (job.result == Ok) {
            job.data = std::make_unique<SoundData>();  // the block itself holds no frames
        } else {
            for (auto& data : job.subData) used.fetch_sub(data->bytes);
            job.subData.clear();
        }
    }
    if (job.result == ErrMemory) {
        memoryFailed.store(true);
    }
    return job.result;
}

// On the caller's thread: the sound takes what the open produced.
void SystemState::FinishOpen(OpenJob& job) {
    Sound* sound = job.sound;
    sound->mOpenResult = job.result;
    if (job.result == Ok) {
        sound->mData = job.data.release();
        sound->mLoopStart = sound->mData->loopStart;
        sound->mLoopEnd = sound->mData->loopEnd;
        sound->mOpenState = kOpenReady;
        if (!job.subData.empty()) {
            sound->mNumSubSounds = static_cast<int>(job.subData.size());
            sound->mSubSounds = new Sound*[job.subData.size()];
            for (size_t i = 0; i < job.subData.size(); ++i) {
                Sound* sub = new Sound(this);
                sub->mMode = sound->mMode;
                sub->mData = job.subData[i].release();
                sub->mLoopStart = sub->mData->loopStart;
                sub->mLoopEnd = sub->mData->loopEnd;
                sub->mOpenState = kOpenReady;
                sub->mParentSound = sound;
                sound->mSubSounds[i] = sub;
                sounds.push_back(sub);
            }
        }
    } else {
        sound->mOpenState = kOpenError;
    }
}

void SystemState::FreeSound(Sound* sound) {
    if (sound->mData) used.fetch_sub(sound->mData->bytes);
    delete sound->mData;
    delete[] sound->mSubSounds;
    delete sound;
}

void SystemState::RunLoader() {
    for (;;) {
        jobWake.TimedWait(kLoaderPeriodMs);
        std::unique_ptr<OpenJob> job;
        {
            CriticalSectionGuard guard(&jobLock);
            if (loaderQuit) return;
            if (!jobsQueued.empty()) {
                job = std::move(jobsQueued.front());
                jobsQueued.pop_front();
            }
        }
        if (job) {
            Decode(*job);
            CriticalSectionGuard guard(&jobLock);
            jobsDone.push_back(std::move(job));
            jobsPending.store(true, std::memory_order_release);
        }
        RefillStreams();
    }
}

// ---- Streams ------------------------------------------------------------------------------------------

void StreamReader::Finish() { ring->finished.store(true, std::memory_order_release); }

// Decodes ahead into the free part of the ring, following the loop: past the loop's end the reader seeks
// back to its start, as often as the loop count allows.
void StreamReader::Refill() {
    StreamRing& r = *ring;
    if (r.finished.load(std::memory_order_relaxed)) return;
    if (!decoder) {
        if (StreamDecoder::Open(source->source, decoder) != Ok || !decoder->Seek(next)) {
            Finish();
            return;
        }
    }
    for (;;) {
        const uint64_t w = r.written.load(std::memory_order_relaxed);
        const uint64_t space = r.capacity - (w - r.consumed.load(std::memory_order_acquire));
        if (space == 0) return;
        const uint32_t limit = loopOn ? loopEnd + 1 : frames;
        if (next >= limit) {
            if (!loopOn) {
                Finish();
                return;
            }
            next = loopStart;
            if (!decoder->Seek(next)) {
                Finish();
                return;
            }
            if (loopCount > 0 && --loopCount == 0) loopOn = false;
            continue;
        }
        const uint64_t slot = w & r.mask;
        const uint32_t want = static_cast<uint32_t>(
            std::min<uint64_t>({space, limit - next, kStreamBlockFrames, r.capacity - slot}));
        const uint32_t got = decoder->Read(&r.samples[slot * r.channels], want);
        if (got == 0) {
            Finish();  // the file holds fewer frames than its header said
            return;
        }
        auto point = std::lower_bound(syncPoints.begin(), syncPoints.end(), next);
        for (uint32_t k = 0; k < got; ++k) {
            r.source[slot + k] = next + k;
            const bool isPoint = point != syncPoints.end() && *point == next + k;
            r.sync[slot + k] = isPoint ? static_cast<int16_t>(point - syncPoints.begin()) : int16_t{-1};
            if (isPoint) ++point;
        }
        next += got;
        r.written.store(w + got, std::memory_order_release);
    }
}

StreamReader* SystemState::NewStream(const Channel& channel, uint32_t frame) {
    const SoundData& data = *channel.mSound->mData;
    const size_t bytes = StreamBytes(data);
    if (used.load() + bytes > budget) {
        memoryFailed.store(true);
        return nullptr;
    }
    used.fetch_add(bytes);
    auto reader = std::make_shared<StreamReader>();
    reader->bytes = bytes;
    reader->keep = data.streamSource;
    reader->source = static_cast<const StreamSource*>(data.streamSource.get());
    reader->frames = data.frames;
    reader->syncPoints = data.syncPoints;
    reader->next = frame;
    reader->loopOn = (channel.mMode & kModeLoopNormal) && channel.mLoopCount != 0;
    reader->loopCount = channel.mLoopCount;
    reader->loopStart = channel.mLoopStart;
    reader->loopEnd = channel.mLoopEnd;
    auto ring = std::make_unique<StreamRing>();
    ring->channels = data.channels;
    ring->capacity = StreamCapacity(data);
    ring->mask = ring->capacity - 1;
    ring->samples.reset(new float[ring->capacity * data.channels]);
    ring->source.reset(new uint32_t[ring->capacity]);
    ring->sync.reset(new int16_t[ring->capacity]);
    reader->ring = std::move(ring);
    StreamReader* created = reader.get();
    CriticalSectionGuard guard(&streamLock);
    streams.push_back(std::move(reader));
    streamCount.store(streams.size(), std::memory_order_release);
    return created;
}

void SystemState::RestartStream(Channel& channel, bool atPosition, uint32_t frame, uint32_t stamp) {
    StreamReader* old = channel.mStream;
    if (!old) return;
    if (!atPosition) {
        std::lock_guard<std::mutex> guard(old->lock);
        if (old->ring->written.load(std::memory_order_relaxed) == 0) {
            // Nothing decoded yet (a play set up while paused): the reader takes the new settings as it is.
            old->loopOn = (channel.mMode & kModeLoopNormal) && channel.mLoopCount != 0;
            old->loopCount = channel.mLoopCount;
            old->loopStart = channel.mLoopStart;
            old->loopEnd = channel.mLoopEnd;
            return;
        }
        const VoicePublished& published = mixer->published[channel.mMixIndex];
        frame = published.serial.load(std::memory_order_acquire) == channel.mSerial
                    ? published.position.load(std::memory_order_relaxed)
                    : old->next;
    }
    StreamReader* reader = NewStream(channel, std::min(frame, channel.mSound->mData->frames));
    if (!reader) return;
    channel.mStream = reader;
    Command c{CommandOp::StreamSwap};
    c.index = channel.mMixIndex;
    c.arg = static_cast<int32_t>(channel.mSerial);
    c.u[0] = frame;
    c.u[1] = stamp;
    c.stream = reader->ring.get();
    Send(c);
    if (loader) jobWake.Post();
}

void SystemState::RefillStreams() {
    if (streamCount.load(std::memory_order_acquire) == 0) return;
    std::vector<std::shared_ptr<StreamReader>> readers;
    {
        CriticalSectionGuard guard(&streamLock);
        if (streams.empty()) return;
        readers = streams;
    }
    for (auto& reader : readers) {
        std::lock_guard<std::mutex> guard(reader->lock);
        reader->Refill();
    }
}

void SystemState::HandleEvents() {
    Event e;
    while (mixer->events.Pop(e)) {
        switch (e.type) {
        case EventType::VoiceEnded: {
            Channel* channel = e.index >= 0 && e.index < kMaxVoices ? voiceOwner[e.index] : nullptr;
            if (channel && channel->mSerial == e.serial) DetachChannel(channel, false);
            break;
        }
        case EventType::SyncPoint: {
            Channel* channel = voiceOwner[e.index];
            if (channel && channel->mSerial == e.serial && channel->mCallback) {
                channel->mCallback(channel, kControlChannel, kChannelCallbackSyncPoint,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(e.value)), nullptr);
            }
            break;
        }
        case EventType::SoundFreed: {
            for (auto it = sounds.begin(); it != sounds.end(); ++it) {
                if ((*it)->mData == e.ptr || (*it == e.ptr)) {
                    Sound* sound = *it;
                    sounds.erase(it);
                    FreeSound(sound);
                    break;
                }
            }
            break;
        }
        case EventType::GroupFreed:
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if ((*it)->mMixIndex == e.index && (*it)->mReleased) {
                    groupSlots[e.index] = nullptr;
                    groups.erase(it);
                    break;
                }
            }
            break;
        case EventType::DspFreed:
            delete dspSlots[e.index];
            dspSlots[e.index] = nullptr;
            break;
        case EventType::StreamFreed: {
            CriticalSectionGuard guard(&streamLock);
            for (auto it = streams.begin(); it != streams.end(); ++it) {
                if ((*it)->ring.get() == e.ptr) {
                    used.fetch_sub((*it)->bytes);
                    streams.erase(it);
                    streamCount.store(streams.size(), std::memory_order_release);
                    break;
                }
            }
            break;
        }
        }
    }
    // End callbacks of channels that ended, were stopped or stolen; then their objects serve new plays.
    std::vector<Channel*> ended;
    ended.swap(endedChannels);
    for (Channel* channel : ended) {
        if (channel->mCallback) {
            channel->mCallback(channel, kControlChannel, kChannelCallbackEnd, nullptr, nullptr);
        }
        if (channel->mMixIndex < 0) {
            channel->mNextFree = freeChannels;
            freeChannels = channel;
        }
    }
}

void SystemState::PollDevices() {
    if (!devicePoll && !(output == kOutputDevice && device)) return;  // nothing to ask
    DeviceEvents events;
    if (devicePoll) {
        devicePoll(owner, &events, devicePollUserData);
    } else if (output == kOutputDevice && device) {
        PollSdlDevices(device, &events);
    }
    if (events.lost && output == kOutputDevice && device) {
        // Nothing plays any more: the null output keeps the voices' time from here on.
        std::fprintf(stderr, "audio: the sound device was lost; sound is silent\n");
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device = 0;
        output = kOutputNull;
        scratch.assign(kDeviceBlockFrames * 2, 0.0f);
        nullClockCycles = TimeStamp::GetCycles();
    }
    const uint32_t bits[2] = {events.listChanged ? kSystemCallbackDeviceListChanged : 0u,
                              events.lost ? kSystemCallbackDeviceLost : 0u};
    for (uint32_t bit : bits) {
        if (bit && callback && (callbackMask & bit)) callback(owner, bit, nullptr, nullptr, userData);
    }
}

void ReleaseThreadState() { SDL_TLSCleanup(); }

// ---- System --------------------------------------------------------------------------------------------

System::System() : mState(new SystemState) { mState->owner = this; }

System::~System() { delete mState; }

Result System::create(System** system) {
    if (!system) return ErrInvalidParam;
    *system = new System();
    return Ok;
}

Result System::setMemoryBudget(size_t bytes) {
    mState->budget = bytes ? bytes : kDefaultBudget;
    return Ok;
}

Result System::getMemoryUsed(size_t* bytes) const {
    if (bytes) *bytes = mState->used.load();
    return Ok;
}

Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                             FileSeekCallback seek, void* userData) {
    mState->fileOpen = open;
    mState->fileClose = close;
    mState->fileRead = read;
    mState->fileSeek = seek;
    mState->fileUserData = userData;
    return Ok;
}

Result System::setCallback(SystemCallback callback, uint32_t mask) {
    mState->callback = callback;
    mState->callbackMask = mask;
    return Ok;
}

Result System::setDeviceEventSource(DeviceEventPoll poll, void* userData) {
    mState->devicePoll = poll;
    mState->devicePollUserData = userData;
    return Ok;
}

Result System::setUserData(void* userData) {
    mState->userData = userData;
    return Ok;
}

Result System::getUserData(void** userData) const {
    if (userData) *userData = mState->userData;
    return Ok;
}

Result System::getSoftwareFormat(int* rate, int* channels) const {
    if (rate) *rate = kOutputRate;
    if (channels) *channels = kOutputChannels;
    return Ok;
}

Result System::getNumDrivers(int* count) const {
    if (!count) return ErrInvalidParam;
    *count = mState->output == kOutputDevice ? std::max(1, SDL_GetNumAudioDevices(0)) : 1;
    return Ok;
}

Result System::getDriverName(int index, char* name, int length) const {
    if (!name || length <= 0) return ErrInvalidParam;
    const char* text = mState->output == kOutputDevice ? SDL_GetAudioDeviceName(index, 0) : nullptr;
    std::snprintf(name, static_cast<size_t>(length), "%s", text ? text : "default");
    return Ok;
}

Result System::getOutput(OutputKind* kind) const {
    if (kind) *kind = mState->output;
    return Ok;
}

Result System::init(int maxChannels, uint32_t, const InitSettings* settings) {
    SystemState& s = *mState;
    if (s.initialised) return ErrInvalidParam;
    s.maxVoices = std::clamp(maxChannels, 1, kMaxVoices);
    s.output = settings && settings->output != kOutputAuto ? settings->output : OutputFromEnvironment();
    if (settings && settings->capturePath) s.capturePath = settings->capturePath;
    if (s.output == kOutputCapture && s.capturePath.empty()) {
        const char* path = std::getenv("VH_AUDIO_CAPTURE_PATH");
        if (path != nullptr && path[0] != '\0') {
            s.capturePath = path;
            s.captureClocked = true;
        }
    }
    s.mixer = std::make_unique<Mixer>();
    InitializeCriticalSection(&s.jobLock);
    InitializeCriticalSection(&s.streamLock);

    auto master = std::unique_ptr<ChannelGroup>(new ChannelGroup(mState));
    std::snprintf(master->mName, sizeof master->mName, "%s", "master");
    master->mMixIndex = kMasterGroup;
    s.groupSlots[kMasterGroup] = master.get();
    s.groups.push_back(std::move(master));

    if (s.output == kOutputDevice) {
        AlsaLinesWhileOpening alsaLines;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            alsaLines.End(false);
            std::fprintf(stderr, "audio: no sound device (%s); sound is silent\n", SDL_GetError());
            s.output = kOutputNull;
        } else {
            SDL_AudioSpec want, have;
            SDL_zero(want);
            want.freq = kOutputRate;
            want.format = AUDIO_F32SYS;
            want.channels = kOutputChannels;
            want.samples = kDeviceBlockFrames;
            want.callback = &DeviceCallback;
            want.userdata = s.mixer.get();
            s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (s.device == 0) {
                const std::string why = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                alsaLines.End(false);
                std::fprintf(stderr, "audio: the sound device did not open (%s); sound is silent\n", why.c_str());
                s.output = kOutputNull;
            }
        }
    }
    if (s.output == kOutputNull) {
        std::fprintf(stderr, "audio: null output, nothing is heard\n");
        s.nullClockCycles = TimeStamp::GetCycles();
        s.scratch.assign(kDeviceBlockFrames * 2, 0.0f);
    }
    if (s.captureClocked) {
        s.nullClockCycles = TimeStamp::GetCycles();
        s.scratch.assign(kDeviceBlockFrames * 2, 0.0f);
    }
    if (s.output == kOutputDevice) {
        ThreadParams params;
        params.mName = "Audio Loader";
        params.mpEntryFunction = &LoaderEntry;
        params.mpUserData = mState;
        params.mStackSize = 0x80000;
        s.loader = Thread::Create(params);
        SDL_PauseAudioDevice(s.device, 0);
    }
    s.initialised = true;
    return Ok;
}

Result System::getMixedFrames(uint64_t* frames) const {
    if (!mState->initialised) return ErrUninitialized;
    if (!frames) return ErrInvalidParam;
    *frames = mState->mixer->framesMixed.load(std::memory_order_relaxed);
    return Ok;
}

Result System::mixerSuspend() {
    if (!mState->initialised) return ErrUninitialized;
    mState->suspended = true;
    if (mState->device) SDL_PauseAudioDevice(mState->device, 1);
    return Ok;
}

Result System::mixerResume() {
    if (!mState->initialised) return ErrUninitialized;
    mState->suspended = false;
    if (mState->device) SDL_PauseAudioDevice(mState->device, 0);
    if (mState->output == kOutputNull || mState->captureClocked) mState->nullClockCycles = TimeStamp::GetCycles();
    return Ok;
}

Result System::mixFrames(float* out, int frames) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (s.output != kOutputOffline && s.output != kOutputCapture) return ErrInvalidParam;
    if ((!out && frames > 0) || frames < 0) return ErrInvalidParam;
    if (s.suspended) {
        std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return Ok;
    }
    if (s.streams.empty()) {
        s.mixer->Render(out, frames);
    } else {
        // The streams are refilled between pieces, here on the caller's thread.
        for (int done = 0; done < frames;) {
            const int piece = std::min(frames - done, kOfflineStreamSlice);
            s.RefillStreams();
            s.mixer->Render(out + static_cast<size_t>(done) * 2, piece);
            done += piece;
        }
    }
    if (s.output == kOutputCapture) s.captured.insert(s.captured.end(), out, out + frames * 2);
    return Ok;
}

Result System::writeCapture(const char* path) {
    if (mState->output != kOutputCapture || !path) return ErrInvalidParam;
    return WriteWav(path, mState->captured) ? Ok : ErrFileBad;
}

Result System::update() {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    // Opens: offline they decode here; with the device the loader thread did, and they finish here. Either
    // way in the order they were asked for.
    std::vector<std::unique_ptr<OpenJob>> done;
    if (s.jobsPending.load(std::memory_order_acquire)) {
        std::deque<std::unique_ptr<OpenJob>> queued;
        {
            CriticalSectionGuard guard(&s.jobLock);
            done.swap(s.jobsDone);
            if (s.output != kOutputDevice) queued.swap(s.jobsQueued);
            // The loader's queue may still hold jobs: they set the flag again when they are done.
            s.jobsPending.store(!s.jobsQueued.empty(), std::memory_order_relaxed);
        }
        for (auto& job : queued) {
            s.Decode(*job);
            done.push_back(std::move(job));
        }
    }
    for (auto& job : done) {
        s.FinishOpen(*job);
        if (job->sound->mReleased) {
            // Released while it opened: nothing plays it, so it goes at once.
            Sound* sound = job->sound;
            s.sounds.erase(std::find(s.sounds.begin(), s.sounds.end(), sound));
            for (int i = 0; i < sound->mNumSubSounds; ++i) {
                Sound* sub = sound->mSubSounds[i];
                s.sounds.erase(std::find(s.sounds.begin(), s.sounds.end(), sub));
                s.FreeSound(sub);
            }
            s.FreeSound(sound);
            continue;
        }
        if (job->sound->mOpenCallback) job->sound->mOpenCallback(job->sound, job->result);
    }
    if (s.output != kOutputDevice) {
        s.RefillStreams();
    }
    if ((s.output == kOutputNull || s.captureClocked) && !s.suspended) {
        // The null output keeps time so that voices still end when they would have been heard to end; a
        // clocked capture keeps what it mixed.
        const uint64_t now = TimeStamp::GetCycles();
        s.nullFramesOwed += static_cast<double>(now - s.nullClockCycles) * TimeStamp::SecondsPerCycle() * kOutputRate;
        s.nullClockCycles = now;
        s.nullFramesOwed = std::min(s.nullFramesOwed, kNullMaxCatchUpFrames);
        while (s.nullFramesOwed >= 1.0) {
            const int frames = static_cast<int>(std::min<double>(s.nullFramesOwed, kDeviceBlockFrames));
            s.RefillStreams();
            s.mixer->Render(s.scratch.data(), frames);
            if (s.captureClocked) s.captured.insert(s.captured.end(), s.scratch.begin(), s.scratch.begin() + frames * 2);
            s.nullFramesOwed -= frames;
        }
    }
    s.HandleEvents();
    s.PollDevices();
    // A plain load first: the exchange is a locked instruction, and the flag is nearly always clear.
    if (s.memoryFailed.load(std::memory_order_relaxed) && s.memoryFailed.exchange(false) && s.callback &&
        (s.callbackMask & kSystemCallbackMemoryAllocationFailed)) {
        s.callback(this, kSystemCallbackMemoryAllocationFailed, nullptr, nullptr, s.userData);
    }
    return Ok;
}

Result System::release() {
    SystemState& s = *mState;
    if (s.initialised) {
        if (s.loader) {
            {
                CriticalSectionGuard guard(&s.jobLock);
                s.loaderQuit = true;
            }
            s.jobWake.Post();
            s.loader->Wait();
            delete s.loader;
            s.loader = nullptr;
        }
        if (s.device) {
            SDL_CloseAudioDevice(s.device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            s.device = 0;
        }
        if (s.output == kOutputCapture && !s.capturePath.empty()) {
            if (!WriteWav(s.capturePath.c_str(), s.captured))
                std::fprintf(stderr, "audio: the capture could not be written to %s\n", s.capturePath.c_str());
        }
        s.streams.clear();
        s.streamCount.store(0, std::memory_order_release);
        DeleteCriticalSection(&s.jobLock);
        DeleteCriticalSection(&s.streamLock);
        for (Sound* sound : s.sounds) {
            delete sound->mData;
            delete[] sound->mSubSounds;
            delete sound;
        }
        for (Dsp* dsp : s.dspSlots) delete dsp;
    }
    delete this;
    return Ok;
}

// ---- Sounds -------------------------------------------------------------------------------------------

Result System::createSound(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound** sound) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (!sound || !nameOrData) return ErrInvalidParam;
    *sound = nullptr;
    auto job = std::make_unique<OpenJob>();
    if (mode & kModeOpenMemory) {
        if (!exInfo || exInfo->length == 0) return ErrInvalidParam;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(nameOrData);
        if (mode & kModeNonBlocking) {
            job->bytes.assign(bytes, bytes + exInfo->length);
            bytes = job->bytes.data();
        }
        job->source.memory = bytes;
        job->source.memorySize = exInfo->length;
        if (exInfo->numSubSounds < 0 || exInfo->numSubSounds > 4096 ||
            (exInfo->numSubSounds > 0 && (!exInfo->subSoundOffsets || !exInfo->subSoundLengths))) {
            return ErrInvalidParam;
        }
        for (int i = 0; i < exInfo->numSubSounds; ++i) {
            job->subRanges.emplace_back(exInfo->subSoundOffsets[i], exInfo->subSoundLengths[i]);
        }
    } else {
        if (exInfo && exInfo->numSubSounds != 0) return ErrInvalidParam;
        job->source.name = nameOrData;
        job->source.open = s.fileOpen;
        job->source.close = s.fileClose;
        job->source.read = s.fileRead;
        job->source.seek = s.fileSeek;
        job->source.userData = s.fileUserData;
    }
    // The probe reads only the header; so does a stream (see Decode).
    job->headerOnly = (mode & kModeOpenOnly) != 0;
    Sound* created = new Sound(mState);
    created->mMode = mode;
    created->mLoopCount = -1;
    if (exInfo) {
        created->mOpenCallback = exInfo->nonBlockCallback;
        created->mUserData = exInfo->userData;
    }
    job->sound = created;
    if (mode & kModeNonBlocking) {
        s.sounds.push_back(created);
        CriticalSectionGuard guard(&s.jobLock);
        s.jobsQueued.push_back(std::move(job));
        s.jobsPending.store(true, std::memory_order_release);
        if (s.loader) s.jobWake.Post();
        *sound = created;
        return Ok;
    }
    const Result result = s.Decode(*job);
    if (result != Ok) {
        delete created;
        return result;
    }
    s.sounds.push_back(created);
    s.FinishOpen(*job);
    *sound = created;
    return Ok;
}

Result System::createStream(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound** sound) {
    return createSound(nameOrData, mode | kModeCreateStream, exInfo, sound);
}

// ---- Channels -----------------------------------------------------------------------------------------

Result System::playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel) {
    PlaySettings settings;
    settings.paused = paused;
    return playSound(sound, group, settings, channel);
}

Result System::playSound(Sound* sound, ChannelGroup* group, const PlaySettings& settings, Channel** channel) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (channel) *channel = nullptr;
    if (!sound || sound->mReleased) return ErrInvalidParam;
    if (sound->mOpenState == kOpenLoading) return ErrNotReady;
    if (sound->mOpenState != kOpenReady || !sound->mData) return ErrFileBad;
    if (!sound->mData->stream && sound->mData->samples.empty()) return ErrFileBad;
    if (!std::isfinite(settings.volume) || !std::isfinite(settings.pitch) || settings.pitch < 0 ||
        !std::isfinite(settings.pan) || !std::isfinite(settings.reverbWet))
        return ErrInvalidParam;
    s.HandleEvents();
    if (sound->mData->stream && s.used.load() + StreamBytes(*sound->mData) > s.budget) {
        s.memoryFailed.store(true);
        return ErrMemory;
    }
    // A free voice, or else one that ended in the mixer, or else the least audible one, which is stolen.
    int voice = -1;
    for (int i = 0; i < s.maxVoices && voice < 0; ++i) {
        if (!s.voiceOwner[i]) voice = i;
    }
    for (int i = 0; i < s.maxVoices && voice < 0; ++i) {
        if (s.mixer->published[i].endedSerial.load(std::memory_order_acquire) == s.voiceOwner[i]->mSerial) voice = i;
    }
    if (voice < 0) {
        float quietest = 0;
        for (int i = 0; i < s.maxVoices; ++i) {
            float a = 0;
            s.voiceOwner[i]->getAudibility(&a);
            if (voice < 0 || a < quietest) {
                voice = i;
                quietest = a;
            }
        }
    }
    if (Channel* old = s.voiceOwner[voice]) s.DetachChannel(old, true);

    Channel* c = s.freeChannels;
    if (c) {
        s.freeChannels = c->mNextFree;
    } else {
        s.channels.push_back(std::unique_ptr<Channel>(new Channel(mState)));
        c = s.channels.back().get();
    }
    // A fresh parameter set; the sound's own mode, loop count and loop points are the defaults.
    *static_cast<ChannelControl*>(c) = ChannelControl(mState, false);
    c->mNextFree = nullptr;
    c->mPendingPosition = c->mPendingStamp = 0;
    c->mSound = sound;
    c->mSerial = ++s.nextSerial;
    c->mMode = sound->mMode & (kModeLoopOff | kModeLoopNormal | kMode2D | kMode3D | kMode3DLinearSquareRolloff);
    if (!(c->mMode & (kModeLoopOff | kModeLoopNormal))) c->mMode |= kModeLoopOff;
    c->mMode = ModeAfterSet(c->mMode, settings.mode);
    c->mLoopCount = settings.setLoopCount ? std::max(-1, settings.loopCount) : sound->mLoopCount;
    c->mLoopStart = sound->mLoopStart;
    c->mLoopEnd = sound->mLoopEnd;
    c->mPaused = settings.paused;
    c->mVolume = settings.volume;
    c->mPitch = settings.pitch;
    c->mPan = std::clamp(settings.pan, -1.0f, 1.0f);
    c->mReverbWet = std::max(0.0f, settings.reverbWet);
    c->mParent = group ? group : s.groupSlots[kMasterGroup];
    c->mMixIndex = voice;
    c->mStream = nullptr;
    s.voiceOwner[voice] = c;
    if (sound->mData->stream) {
        c->mStream = s.NewStream(*c, 0);  // the budget was checked above
        if (s.loader) s.jobWake.Post();
    }

    Command start{CommandOp::VoiceStart};
    start.index = voice;
    start.u[0] = c->mSerial;
    start.arg = c->mParent->mMixIndex;
    start.ptr = sound->mData;
    start.stream = c->mStream ? c->mStream->ring.get() : nullptr;
    start.u[1] = c->mMode | (c->mPaused ? kStartPausedBit : 0u);
    start.arg2 = c->mLoopCount;
    start.f[0] = c->mVolume;
    start.f[1] = c->mPitch;
    start.f[2] = c->mPan;
    start.f[3] = c->mReverbWet;
    s.Send(start);
    if (c->mLoopStart != sound->mData->loopStart || c->mLoopEnd != sound->mData->loopEnd) {
        Command points{CommandOp::LoopPoints};
        points.index = voice;
        points.u[0] = c->mLoopStart;
        points.u[1] = c->mLoopEnd;
        s.Send(points);
    }
    if (channel) *channel = c;
    return Ok;
}

Result System::getChannel(int index, Channel** channel) {
    if (!channel || index < 0 || index >= kMaxVoices) return ErrInvalidParam;
    *channel = mState->voiceOwner[index];
    return Ok;
}

Result System::getChannelsPlaying(int* count) const {
    if (!count) return ErrInvalidParam;
    int n = 0;
    for (Channel* c : mState->voiceOwner) {
        bool playing = false;
        if (c && c->isPlaying(&playing) == Ok && playing) ++n;
    }
    *count = n;
    return Ok;
}

// ---- Groups, DSPs, reverb, listener -------------------------------------------------------------------

Result System::createChannelGroup(const char* name, ChannelGroup** group) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (!group) return ErrInvalidParam;
    int slot = -1;
    for (int i = 1; i < kMaxGroups && slot < 0; ++i) {
        if (!s.groupSlots[i]) slot = i;
    }
    if (slot < 0) return ErrMemory;
    auto created = std::unique_ptr<ChannelGroup>(new ChannelGroup(mState));
    std::snprintf(created->mName, sizeof created->mName, "%s", name ? name : "");
    created->mMixIndex = slot;
    created->mParent = s.groupSlots[kMasterGroup];
    s.groupSlots[slot] = created.get();
    Command c{CommandOp::GroupCreate};
    c.index = slot;
    c.arg = kMasterGroup;
    s.Send(c);
    *group = created.get();
    s.groups.push_back(std::move(created));
    return Ok;
}

Result System::getMasterChannelGroup(ChannelGroup** group) {
    if (!mState->initialised) return ErrUninitialized;
    if (!group) return ErrInvalidParam;
    *group = mState->groupSlots[kMasterGroup];
    return Ok;
}

Result System::createDSPByType(DspType type, Dsp** dsp) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (!dsp) return ErrInvalidParam;
    *dsp = nullptr;
    if (type != kDspLowPass && type != kDspHighPass && type != kDspPan) return ErrInvalidParam;
    int slot = -1;
    for (int i = 0; i < kMaxDsps && slot < 0; ++i) {
        if (!s.dspSlots[i]) slot = i;
    }
    if (slot < 0) return ErrMemory;
    Dsp* created = new Dsp(mState, type, slot);
    created->mParams[kDspParamCutoff] = type == kDspHighPass ? 10.0f : type == kDspLowPass ? 22000.0f : 0.0f;
    s.dspSlots[slot] = created;
    Command c{CommandOp::DspCreate};
    c.index = slot;
    c.arg = type;
    s.Send(c);
    *dsp = created;
    return Ok;
}

Result System::setReverbProperties(int instance, const ReverbProperties* properties) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (instance != 0 || !properties) return ErrInvalidParam;
    s.reverb = *properties;
    const float* values = &s.reverb.decayTime;
    for (int part = 0; part < 3; ++part) {
        Command c{CommandOp::Reverb};
        c.arg = part;
        std::memcpy(c.f, values + part * 4, sizeof c.f);
        s.Send(c);
    }
    return Ok;
}

Result System::getReverbProperties(int instance, ReverbProperties* properties) const {
    if (instance != 0 || !properties) return ErrInvalidParam;
    *properties = mState->reverb;
    return Ok;
}

Result System::set3DListenerAttributes(int listener, const Vector* position, const Vector*, const Vector* forward,
                                       const Vector* up) {
    SystemState& s = *mState;
    if (!s.initialised) return ErrUninitialized;
    if (listener != 0) return ErrInvalidParam;
    const Vector* values[3] = {position, forward, up};
    Vector* stored[3] = {&s.listenerPosition, &s.listenerForward, &s.listenerUp};
    for (int i = 0; i < 3; ++i) {
        if (!values[i]) continue;
        *stored[i] = *values[i];
        Command c{CommandOp::Listener};
        c.arg = i;
        c.f[0] = values[i]->x;
        c.f[1] = values[i]->y;
        c.f[2] = values[i]->z;
        s.Send(c);
    }
    return Ok;
}

Result System::get3DListenerAttributes(int listener, Vector* position, Vector* velocity, Vector* forward,
                                       Vector* up) const {
    if (listener != 0) return ErrInvalidParam;
    if (position) *position = mState->listenerPosition;
    if (velocity) *velocity = Vector();
    if (forward) *forward = mState->listenerForward;
    if (up) *up = mState->listenerUp;
    return Ok;
}

}  // namespace AudioRuntime
