#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string_view>
#include <utility>

namespace tam {

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = 1024;  // about 23 ms: short enough for crisp effects
constexpr int kFirstChannels = 32;

// ALSA reports a machine without a sound card on standard error, line after line; the game is to
// run silent and say nothing. SDL loads the same library, so the handler set here is the one it uses.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void* const alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(ignoreAlsaError);
}

// Drivers that mix on SDL's own audio thread, which may wait inside the mixer's callback for as long
// as it likes. PipeWire mixes on its real-time thread, where a wait would hold up its whole graph.
bool mayRestOn(const char* driver) {
    static constexpr std::string_view kDrivers[] = {"dummy", "disk", "alsa", "pulseaudio", "jack", "dsp", "sndio"};
    return driver && std::find(std::begin(kDrivers), std::end(kDrivers), std::string_view(driver)) !=
                         std::end(kDrivers);
}

}  // namespace

int mixerVolume(int hundredthsOfDb) {
    const int v = std::clamp(hundredthsOfDb, -10000, 0);
    return static_cast<int>(std::lround(std::pow(10.0, v / 2000.0) * MIX_MAX_VOLUME));
}

double mixHeadroomGain() { return std::pow(10.0, kMixHeadroom / 2000.0); }

namespace {

Sint16 sampleAt(const Uint8* bytes) {
    Sint16 v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

void putSample(Uint8* bytes, double v) {
    const auto s = static_cast<Sint16>(std::clamp(std::lround(v), -32768L, 32767L));
    std::memcpy(bytes, &s, sizeof s);
}

// A gain below 1 keeps every sample in range.
static_assert(kMixHeadroom <= 0);

// Scales 16-bit samples by the headroom gain, rounded half away from zero as std::lround does: no
// 16-bit sample times the gain lies near enough to a half for v +- 0.5 to round, and this is several
// times faster than the library call.
void applyHeadroom(Uint8* bytes, std::size_t size) {
    const double gain = mixHeadroomGain();
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const double v = sampleAt(bytes + at) * gain;
        const auto s = static_cast<Sint16>(static_cast<int>(v + std::copysign(0.5, v)));
        std::memcpy(bytes + at, &s, sizeof s);
    }
}

std::size_t frameBytes(const SDL_AudioSpec& audio) {
    return std::max<std::size_t>(1, SDL_AUDIO_BITSIZE(audio.format) / 8 * audio.channels);
}

struct SdlFree {
    void operator()(void* p) const { SDL_free(p); }
};
using SdlBytes = std::unique_ptr<Uint8, SdlFree>;

// Samples in the device's format and the mixer's chunk over them.
class Samples {
public:
    Samples(SdlBytes bytes, std::size_t size)
        : bytes_(std::move(bytes)), chunk_(Mix_QuickLoad_RAW(bytes_.get(), static_cast<Uint32>(size))) {}
    // Freeing the chunk halts any channel still playing it, before its bytes go.
    ~Samples() {
        if (chunk_) Mix_FreeChunk(chunk_);
    }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    Mix_Chunk* chunk() const { return chunk_; }

private:
    SdlBytes bytes_;
    Mix_Chunk* chunk_;
};

// Converts `bytes` of source frames, which `fill` writes into the converter's buffer, to the device's
// format with the headroom gain; drops `skip` converted frames at each end and keeps at most `keep`.
template <class Fill>
std::shared_ptr<Samples> convert(const SDL_AudioSpec& from, const SDL_AudioSpec& to, std::size_t bytes,
                                 Fill fill, std::size_t skip = 0, std::size_t keep = SIZE_MAX) {
    SDL_AudioCVT cvt;
    if (bytes == 0 || SDL_BuildAudioCVT(&cvt, from.format, from.channels, from.freq, to.format,
                                        to.channels, to.freq) < 0)
        return nullptr;
    const std::size_t room = bytes * static_cast<std::size_t>(std::max(1, cvt.len_mult));
    if (room > INT_MAX) return nullptr;
    SdlBytes work(static_cast<Uint8*>(SDL_malloc(room)));
    if (!work) return nullptr;
    fill(work.get());
    cvt.len = static_cast<int>(bytes);
    cvt.buf = work.get();
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return nullptr;
    const std::size_t frame = frameBytes(to);
    const std::size_t frames = static_cast<std::size_t>(cvt.needed ? cvt.len_cvt : cvt.len) / frame;
    if (frames <= 2 * skip) return nullptr;
    const std::size_t size = std::min(frames - 2 * skip, keep) * frame;
    Uint8* first = work.get() + skip * frame;
    if (to.format == AUDIO_S16SYS) applyHeadroom(first, size);
    if (skip) std::memmove(work.get(), first, size);
    // The converter's buffer is several times the result: keep only the result.
    if (size < room)
        if (void* fitted = SDL_realloc(work.get(), size)) {
            (void)work.release();
            work.reset(static_cast<Uint8*>(fitted));
        }
    return std::make_shared<Samples>(std::move(work), size);
}

// One recording for the device: decoded when made, converted on its first play in each mode. Played
// once it is converted as SDL does it; played looping it is converted as one period of an endless
// signal, so that a change of rate leaves no click at the seam (SDL's converter sees silence beyond
// both ends). At the device's rate both are the same samples. The decoded source is kept only while
// a conversion may still need it.
class Recording {
public:
    Recording(const SDL_AudioSpec& device, ByteView wav) : device_(device) {
        SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
        if (!source) return;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV_RW(source, 1, &source_, &buffer, &length)) return;
        raw_.reset(buffer);
        rawBytes_ = length / frameBytes(source_) * frameBytes(source_);
        SDL_AudioCVT cvt;
        if (rawBytes_ == 0 || SDL_BuildAudioCVT(&cvt, source_.format, source_.channels, source_.freq,
                                                device_.format, device_.channels, device_.freq) < 0) {
            raw_.reset();
            return;
        }
        asDevice_ = cvt.needed == 0;
        usable_ = true;
    }

    bool usable() const { return usable_; }

    Mix_Chunk* once() {
        if (!once_ && raw_) {
            if (asDevice_) {
                // Already in the device's format: scaled where it lies.
                if (device_.format == AUDIO_S16SYS) applyHeadroom(raw_.get(), rawBytes_);
                once_ = std::make_shared<Samples>(std::move(raw_), rawBytes_);
            } else {
                once_ = convert(source_, device_, rawBytes_,
                                [this](Uint8* to) { std::memcpy(to, raw_.get(), rawBytes_); });
            }
            settle();
        }
        return once_ ? once_->chunk() : nullptr;
    }

    Mix_Chunk* loop() {
        if (source_.freq == device_.freq) return once();
        if (!loopTried_ && raw_) {
            loopTried_ = true;
            loop_ = periodic();
            settle();
        }
        return loop_ ? loop_->chunk() : once();
    }

private:
    // Lets the source go once nothing more can be made of it.
    void settle() {
        if (source_.freq == device_.freq || (once_ && loopTried_)) raw_.reset();
    }

    // The recording with a copy of its end before it and of its start after it, converted, and cut
    // back to one period.
    std::shared_ptr<Samples> periodic() {
        const std::size_t frame = frameBytes(source_);
        const std::size_t frames = rawBytes_ / frame;
        const std::size_t pad = 512;  // source frames: far more than the converter's filter reaches
        const std::size_t total = frames + 2 * pad;
        const double ratio = static_cast<double>(device_.freq) / source_.freq;
        const auto skip = static_cast<std::size_t>(std::llround(pad * ratio));
        const auto period = static_cast<std::size_t>(std::llround(frames * ratio));
        const Uint8* raw = raw_.get();
        return convert(
            source_, device_, total * frame,
            [&](Uint8* to) {
                // Frame i of the padded signal is frame (i - pad) mod frames of the recording.
                for (std::size_t i = 0; i < total;) {
                    const std::size_t from = (i + frames - pad % frames) % frames;
                    const std::size_t run = std::min(frames - from, total - i);
                    std::memcpy(to + i * frame, raw + from * frame, run * frame);
                    i += run;
                }
            },
            skip, period);
    }

    SDL_AudioSpec device_;
    SDL_AudioSpec source_{};
    SdlBytes raw_;
    std::size_t rawBytes_ = 0;
    bool asDevice_ = false, usable_ = false, loopTried_ = false;
    std::shared_ptr<Samples> once_, loop_;
};

}  // namespace

// What the voices share with the device: whether it is open, which channels are taken and the
// recordings. Voices may outlive the SdlSound; after it closes they do nothing.
//
// Resting: SDL 2's audio thread wakes for every buffer, paused or not, and a silent one is as dear as
// any. So after a second of silence its callback waits, holding SDL's lock of the device, until a
// call of the main thread needs that lock; the buffer it holds is silent, so nothing is cut, and the
// next sound starts a buffer after the call that wakes it, as it would while awake.
struct SdlSound::Device {
    bool open = false;
    SDL_AudioSpec output{};
    std::vector<bool> taken;
    std::map<std::pair<const std::uint8_t*, std::size_t>, std::weak_ptr<Recording>> recordings;

    std::mutex restLock;
    std::condition_variable restSignal;
    int callers = 0;  // main-thread calls into the mixer's lock under way
    bool resting = false;
    bool closing = false;
    long silentFrames = 0;  // the mixer's thread's own
    long restAfterFrames = 0;

    // Held around every call of the mixer that takes its lock: a resting mixer wakes first and does
    // not rest again before the call is over.
    class Awake {
    public:
        explicit Awake(Device& device) : device_(device) {
            const std::lock_guard lock(device_.restLock);
            ++device_.callers;
            if (device_.resting) device_.restSignal.notify_one();
        }
        ~Awake() {
            const std::lock_guard lock(device_.restLock);
            --device_.callers;
        }
        Awake(const Awake&) = delete;
        Awake& operator=(const Awake&) = delete;

    private:
        Device& device_;
    };

    // Runs on the mixer's thread after each buffer is mixed, with SDL's lock held.
    static void SDLCALL afterMix(void* self, Uint8*, int length) {
        Device& d = *static_cast<Device*>(self);
        if (Mix_Playing(-1) > 0) {
            d.silentFrames = 0;
            return;
        }
        d.silentFrames += length / static_cast<int>(frameBytes(d.output));
        if (d.silentFrames < d.restAfterFrames) return;
        std::unique_lock lock(d.restLock);
        while (d.callers == 0 && !d.closing) {
            d.resting = true;
            d.restSignal.wait(lock);
        }
        d.resting = false;
        d.silentFrames = 0;
    }

    int takeChannel() {
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free != taken.end()) {
            *free = true;
            return static_cast<int>(free - taken.begin());
        }
        // Effects never wait for a voice: the mixer grows instead.
        const int had = static_cast<int>(taken.size());
        const Awake awake(*this);
        const int now = Mix_AllocateChannels(std::max(kFirstChannels, had * 2));
        if (now <= had) return -1;
        taken.resize(static_cast<std::size_t>(now), false);
        taken[static_cast<std::size_t>(had)] = true;
        return had;
    }

    // A channel that is not playing has nothing to halt: it has no effects left either.
    void halt(int channel) {
        if (!Mix_Playing(channel)) return;
        const Awake awake(*this);
        Mix_HaltChannel(channel);
    }

    void releaseChannel(int channel) {
        halt(channel);
        Mix_Volume(channel, MIX_MAX_VOLUME);
        taken[static_cast<std::size_t>(channel)] = false;
    }

    std::shared_ptr<Recording> recordingOf(ByteView wav) {
        const auto key = std::make_pair(wav.data(), wav.size());
        if (auto known = recordings[key].lock()) return known;
        auto made = std::make_shared<Recording>(output, wav);
        if (!made->usable()) {
            recordings.erase(key);
            return nullptr;
        }
        recordings[key] = made;
        return made;
    }
};

namespace {

// A raised-cosine fade-in over the first frames a channel plays, run by the mixer on the channel's
// samples: exact to the sample, wherever the start falls in the device's buffer.
struct FadeIn {
    int frames = 1, channels = 2;
    int done = 0;  // written by the mixer's thread while the effect is registered

    static void SDLCALL run(int, void* stream, int length, void* self) {
        FadeIn& f = *static_cast<FadeIn*>(self);
        auto* bytes = static_cast<Uint8*>(stream);
        const int frameBytes = 2 * f.channels;
        for (int at = 0; at + frameBytes <= length && f.done < f.frames; at += frameBytes, ++f.done) {
            const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * f.done / f.frames);
            for (int c = 0; c < f.channels; ++c) {
                Uint8* sample = bytes + at + 2 * c;
                putSample(sample, sampleAt(sample) * gain);
            }
        }
    }
};

class SdlVoice : public Voice {
public:
    SdlVoice(std::shared_ptr<SdlSound::Device> device, std::shared_ptr<Recording> recording, int channel)
        : device_(std::move(device)), recording_(std::move(recording)), channel_(channel) {
        const long fade = std::lround(device_->output.freq * kLoopFadeInSeconds);
        fadeIn_.frames = std::max(1, static_cast<int>(fade));
        fadeIn_.channels = device_->output.channels;
    }
    ~SdlVoice() override {
        if (!device_->open) return;
        // Freeing the recording's samples takes the mixer's lock.
        const SdlSound::Device::Awake awake(*device_);
        device_->releaseChannel(channel_);
        recording_.reset();
    }
    SdlVoice(const SdlVoice&) = delete;
    SdlVoice& operator=(const SdlVoice&) = delete;

    void play(bool looped) override {
        if (!device_->open) return;
        // The first play in each mode converts the samples, outside the mixer's lock.
        Mix_Chunk* chunk = looped ? recording_->loop() : recording_->once();
        if (!chunk) return;
        const SdlSound::Device::Awake awake(*device_);
        // Halting drops the channel's effects, and playing on a busy channel would too: the fade is
        // registered on a stopped channel, before its first sample is mixed.
        Mix_HaltChannel(channel_);
        if (looped && device_->output.format == AUDIO_S16SYS) {
            fadeIn_.done = 0;
            Mix_RegisterEffect(channel_, &FadeIn::run, nullptr, &fadeIn_);
        }
        if (Mix_PlayChannel(channel_, chunk, looped ? -1 : 0) < 0 && looped)
            Mix_UnregisterEffect(channel_, &FadeIn::run);
    }
    void stop() override {
        if (device_->open) device_->halt(channel_);
    }
    bool playing() const override { return device_->open && Mix_Playing(channel_) != 0; }
    void setVolume(int hundredthsOfDb) override {
        if (device_->open) Mix_Volume(channel_, mixerVolume(hundredthsOfDb));
    }

private:
    std::shared_ptr<SdlSound::Device> device_;
    std::shared_ptr<Recording> recording_;
    int channel_;
    FadeIn fadeIn_;
};

}  // namespace

SdlSound::SdlSound() : device_(std::make_shared<Device>()) {
    quietAlsa();
    // SDL would take SIGINT and SIGTERM for an event that nobody reads here: the program must still end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    subsystem_ = true;
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kChunkFrames) != 0) return;
    int freq = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    device_->output.freq = freq;
    device_->output.format = format;
    device_->output.channels = static_cast<Uint8>(channels);
    device_->open = true;
    device_->taken.assign(static_cast<std::size_t>(Mix_AllocateChannels(kFirstChannels)), false);
    Mix_MasterVolume(MIX_MAX_VOLUME);
    if (mayRestOn(SDL_GetCurrentAudioDriver())) {
        device_->restAfterFrames = std::lround(freq * kRestAfterSilenceSeconds);
        Mix_SetPostMix(&Device::afterMix, device_.get());
    }
}

SdlSound::~SdlSound() {
    if (device_->open) {
        {
            const std::lock_guard lock(device_->restLock);
            device_->closing = true;
            device_->restSignal.notify_one();
        }
        Mix_SetPostMix(nullptr, nullptr);
        Mix_HaltChannel(-1);
        device_->open = false;
        Mix_CloseAudio();
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSound::opened() const { return device_->open; }

bool SdlSound::resting() const {
    const std::lock_guard lock(device_->restLock);
    return device_->resting;
}

std::unique_ptr<Voice> SdlSound::makeVoice(ByteView wav) {
    if (!device_->open) return nullptr;
    std::shared_ptr<Recording> recording = device_->recordingOf(wav);
    if (!recording) return nullptr;
    const int channel = device_->takeChannel();
    if (channel < 0) return nullptr;
    Mix_Volume(channel, MIX_MAX_VOLUME);
    return std::make_unique<SdlVoice>(device_, std::move(recording), channel);
}

void SdlSound::setFocused(bool focused) {
    focused_ = focused;
    // The master volume scales every channel at mixing time, so the channels keep their own volumes.
    if (device_->open) Mix_MasterVolume(focused ? MIX_MAX_VOLUME : 0);
}

}  // namespace tam
