#include "platform/sdl/sdl_sound.h"

#include "platform/sdl/limiter.h"
#include "platform/sdl/mix_s16.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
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
    return static_cast<int>(std::lround(std::pow(10.0, v / 2000.0) * SDL_MIX_MAXVOLUME));
}

double mixGain() { return std::pow(10.0, kMixGain / 2000.0); }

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
static_assert(kMixGain <= 0);

// Scales 16-bit samples by the mix's gain, rounded half away from zero as std::lround does: no
// 16-bit sample times the gain lies near enough to a half for v +- 0.5 to round, and this is several
// times faster than the library call.
void applyGain(Uint8* bytes, std::size_t size) {
    const double gain = mixGain();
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

// Samples in the device's format.
class Samples {
public:
    Samples(SdlBytes bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}

    const Uint8* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    SdlBytes bytes_;
    std::size_t size_;
};

// Converts `bytes` of source frames, which `fill` writes into the converter's buffer, to the device's
// format with the mix's gain; drops `skip` converted frames at each end and keeps at most `keep`.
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
    if (to.format == AUDIO_S16SYS) applyGain(first, size);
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

    const Samples* once() {
        if (!once_ && raw_) {
            if (asDevice_) {
                // Already in the device's format: scaled where it lies.
                if (device_.format == AUDIO_S16SYS) applyGain(raw_.get(), rawBytes_);
                once_ = std::make_shared<Samples>(std::move(raw_), rawBytes_);
            } else {
                once_ = convert(source_, device_, rawBytes_,
                                [this](Uint8* to) { std::memcpy(to, raw_.get(), rawBytes_); });
            }
            settle();
        }
        return once_.get();
    }

    const Samples* loop() {
        if (source_.freq == device_.freq) return once();
        if (!loopTried_ && raw_) {
            loopTried_ = true;
            loop_ = periodic();
            settle();
        }
        return loop_ ? loop_.get() : once();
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

// What the voices share with the device: whether it is open, its channels and the recordings.
// Voices may outlive the SdlSound; after it closes they do nothing.
//
// Each buffer starts silent in 32 bits and every channel that plays is added to it with SDL_mixer's
// arithmetic (SDL_MixAudioFormat's term at the channel's volume times the master volume, without its
// clip); a looped recording starts again from within the buffer where it ends, as often as the
// buffer holds it; a fade-in works on a copy of the channel's samples. The master limiter turns the
// sum into the device's samples, kLimiterDelayFrames later. At the player's full volumes that is
// SDL_mixer's mix wherever it would not have clipped, delayed; below them a channel's volume takes
// a finer scale (gain / 2^15) to keep the quiet end smooth.
//
// Resting: SDL 2's audio thread wakes for every buffer, paused or not, and a silent one is as dear as
// any. So after a second of silence the callback waits, holding SDL's lock of the device, until a
// call of the main thread needs that lock; the buffer it holds is silent, so nothing is cut, and the
// next sound starts a buffer after the call that wakes it, as it would while awake.
struct SdlSound::Device {
    // One voice's place in the mix.
    struct Channel {
        // The mixer's thread's; changed only with the device locked.
        const Samples* samples = nullptr;
        std::size_t at = 0, left = 0;  // bytes: where the channel is in its samples, and what is left
        bool looping = false;
        int faded = 0;  // frames of the fade-in done; fadeFrames when none is to be done
        // Read without the lock. The mixer's thread writes `playing` only when a sound ends, and
        // releases it: a voice that sees its sound ended frees the samples after their last read.
        std::atomic<bool> playing{false};
        std::atomic<int> volume{SDL_MIX_MAXVOLUME};
        bool taken = false;  // the main thread's
    };

    bool open = false;
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec output{};
    int fadeFrames = 1;
    std::atomic<int> master{SDL_MIX_MAXVOLUME};
    // The player's master, music and effects percentages, a byte each, read together.
    std::atomic<std::uint32_t> volumes{100u | 100u << 8 | 100u << 16};
    std::optional<detail::Limiter> limiter;  // the mixer's thread's; it holds the buffer's 32-bit mix
    std::deque<Channel> channels;  // grown with the device locked; a channel never moves
    std::vector<Uint8> copy;       // the mixer's thread's: samples under a fade-in
    std::map<std::pair<const std::uint8_t*, std::size_t>, std::weak_ptr<Recording>> recordings;

    std::mutex restLock;
    std::condition_variable restSignal;
    int callers = 0;  // main-thread calls into the device's lock under way
    bool resting = false;
    bool closing = false;
    bool mayRest = false;
    long silentFrames = 0;  // the mixer's thread's own
    long restAfterFrames = 0;

    // The device's lock, held around every change the mixer's thread reads: a resting mixer wakes
    // first and does not rest again before the change is made.
    class Locked {
    public:
        explicit Locked(Device& device) : device_(device) {
            {
                const std::lock_guard lock(device_.restLock);
                ++device_.callers;
                if (device_.resting) device_.restSignal.notify_one();
            }
            SDL_LockAudioDevice(device_.id);
        }
        ~Locked() {
            SDL_UnlockAudioDevice(device_.id);
            const std::lock_guard lock(device_.restLock);
            --device_.callers;
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        Device& device_;
    };

    // A channel's volume in the mix: sample times gain / 2^shift; SDL's truncation at shift 7, the
    // nearest on the finer scale.
    struct Scale {
        int gain, shift;
    };
    // The player's setting's gain, for one buffer: exactly 1 at full volumes.
    static double settingGain(std::uint32_t percent) {
        const double p = std::min(percent, 100u) / 100.0;
        return p * p;
    }

    // SDL's callback, on the mixer's thread with the device locked.
    static void SDLCALL mix(void* self, Uint8* stream, int length) {
        Device& d = *static_cast<Device*>(self);
        const auto bytes = static_cast<std::size_t>(length);
        const std::size_t frames = bytes / frameBytes(d.output);
        const std::size_t samples = frames * static_cast<std::size_t>(d.output.channels);
        std::int32_t* const sum = d.limiter->input(frames);
        std::fill_n(sum, samples, 0);
        const int master = d.master.load(std::memory_order_relaxed);
        const std::uint32_t volumes = d.volumes.load(std::memory_order_relaxed);
        const double all = settingGain(volumes & 0xFF);
        const double music = all * settingGain(volumes >> 8 & 0xFF), effects = all * settingGain(volumes >> 16 & 0xFF);
        bool mixed = false, playing = false;
        for (Channel& c : d.channels) {
            if (c.left == 0 && !c.looping) continue;
            d.mixChannel(c, sum, frames * frameBytes(d.output), master, c.looping ? music : effects);
            mixed = true;
            playing = playing || c.left > 0 || c.looping;
        }
        if (!mixed && d.limiter->idle())
            std::memset(stream, d.output.silence, bytes);
        else
            d.limiter->process(reinterpret_cast<std::int16_t*>(stream), frames);
        if (d.mayRest) d.restAfter(playing, length);
    }

    // To the end of the buffer or of the samples; looped, from their start again while the buffer
    // lasts. `length` is in the device's bytes, the sum's samples being half as many.
    void mixChannel(Channel& c, std::int32_t* stream, std::size_t length, int master, double setting) {
        // SDL_mixer's product has the chunk's volume too, which is always full here.
        const int volume = master * (c.volume.load(std::memory_order_relaxed) * SDL_MIX_MAXVOLUME) /
                           (SDL_MIX_MAXVOLUME * SDL_MIX_MAXVOLUME);
        const Scale scale = setting == 1.0 ? Scale{volume, 7}
                                           : Scale{std::min(32767, static_cast<int>(std::lround(volume * setting * 256))), 15};
        std::size_t index = 0;
        while (c.left > 0 && index < length) {
            const std::size_t n = std::min(c.left, length - index);
            add(c, c.samples->data() + c.at, n, stream + index / 2, scale);
            c.at += n;
            c.left -= n;
            index += n;
            if (c.left == 0 && !c.looping) end(c);
        }
        while (c.looping && index < length) {
            const std::size_t n = std::min(length - index, c.samples->size());
            add(c, c.samples->data(), n, stream + index / 2, scale);
            c.at = n;
            c.left = c.samples->size() - n;
            index += n;
        }
        if (c.left == 0 && c.looping) {
            c.at = 0;
            c.left = c.samples->size();
        }
    }

    void add(Channel& c, const Uint8* from, std::size_t n, std::int32_t* to, Scale scale) {
        if (c.faded < fadeFrames) {
            if (copy.size() < n) copy.resize(n);
            std::memcpy(copy.data(), from, n);
            fadeIn(copy.data(), n, c.faded);
            from = copy.data();
        }
        detail::addS16(to, from, n, scale.gain, scale.shift, scale.shift != 7);
    }

    // A raised-cosine fade-in over the first frames a looped sound plays: exact to the sample,
    // wherever its start falls in the device's buffer and however often it wraps within the fade.
    void fadeIn(Uint8* bytes, std::size_t n, int& done) const {
        const std::size_t frame = frameBytes(output);
        for (std::size_t at = 0; at + frame <= n && done < fadeFrames; at += frame, ++done) {
            const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * done / fadeFrames);
            for (std::size_t s = at; s + 2 <= at + frame; s += 2) putSample(bytes + s, sampleAt(bytes + s) * gain);
        }
    }

    void restAfter(bool playing, int length) {
        if (playing) {
            silentFrames = 0;
            return;
        }
        silentFrames += length / static_cast<int>(frameBytes(output));
        if (silentFrames < restAfterFrames) return;
        std::unique_lock lock(restLock);
        while (callers == 0 && !closing) {
            resting = true;
            restSignal.wait(lock);
        }
        resting = false;
        silentFrames = 0;
    }

    // With the device locked (or not yet running).
    void start(Channel& c, const Samples& samples, bool looped) {
        c.samples = &samples;
        c.at = 0;
        c.left = samples.size();
        c.looping = looped;
        c.faded = looped ? 0 : fadeFrames;
        c.playing.store(true, std::memory_order_relaxed);
    }
    void end(Channel& c) {
        c.left = 0;
        c.looping = false;
        c.faded = fadeFrames;
        c.playing.store(false, std::memory_order_release);
    }
    void grow(std::size_t to) {
        while (channels.size() < to) channels.emplace_back();
    }

    Channel& takeChannel() {
        const auto free = std::find_if(channels.begin(), channels.end(), [](const Channel& c) { return !c.taken; });
        if (free != channels.end()) {
            free->taken = true;
            return *free;
        }
        // Effects never wait for a voice: the mix grows instead.
        const std::size_t had = channels.size();
        {
            const Locked locked(*this);
            grow(std::max<std::size_t>(kFirstChannels, 2 * had));
        }
        channels[had].taken = true;
        return channels[had];
    }

    // A channel that is not playing has nothing to halt.
    void halt(Channel& c) {
        if (!c.playing.load(std::memory_order_acquire)) return;
        const Locked locked(*this);
        end(c);
    }

    void release(Channel& c) {
        halt(c);
        c.volume.store(SDL_MIX_MAXVOLUME, std::memory_order_relaxed);
        c.taken = false;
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

using Channel = SdlSound::Device::Channel;

class SdlVoice : public Voice {
public:
    SdlVoice(std::shared_ptr<SdlSound::Device> device, std::shared_ptr<Recording> recording, Channel& channel)
        : device_(std::move(device)), recording_(std::move(recording)), channel_(channel) {}
    // The channel stops before the recording's samples can go.
    ~SdlVoice() override {
        if (device_->open) device_->release(channel_);
    }
    SdlVoice(const SdlVoice&) = delete;
    SdlVoice& operator=(const SdlVoice&) = delete;

    void play(bool looped) override {
        if (!device_->open) return;
        // The first play in each mode converts the samples, outside the device's lock.
        const Samples* samples = looped ? recording_->loop() : recording_->once();
        if (!samples || samples->size() == 0) return;
        const SdlSound::Device::Locked locked(*device_);
        device_->start(channel_, *samples, looped);
    }
    void stop() override {
        if (device_->open) device_->halt(channel_);
    }
    bool playing() const override { return device_->open && channel_.playing.load(std::memory_order_acquire); }
    void setVolume(int hundredthsOfDb) override {
        if (device_->open) channel_.volume.store(mixerVolume(hundredthsOfDb), std::memory_order_relaxed);
    }

private:
    std::shared_ptr<SdlSound::Device> device_;
    std::shared_ptr<Recording> recording_;
    Channel& channel_;
};

}  // namespace

SdlSound::SdlSound() : device_(std::make_shared<Device>()) {
    quietAlsa();
    // SDL would take SIGINT and SIGTERM for an event that nobody reads here: the program must still end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    subsystem_ = true;
    Device& d = *device_;
    SDL_AudioSpec wanted{};
    wanted.freq = kRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = kChunkFrames;
    wanted.callback = &Device::mix;
    wanted.userdata = &d;
    // As SDL_mixer opens it: the rate and the number of channels may be the device's own, the format
    // is ours (SDL converts it when it must).
    d.id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &d.output,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (d.id == 0) return;
    d.open = true;
    // The limiter's blocks tile the buffer: 64 frames, or fewer on a buffer of an odd size.
    int block = 64;
    while (d.output.samples % block != 0) block /= 2;
    d.limiter.emplace(d.output.freq, d.output.channels, block);
    d.limiter->input(d.output.samples);  // made room for here, not on the mixer's thread
    // The callback starts with the device unpaused: until then all this is the main thread's.
    d.grow(kFirstChannels);
    d.fadeFrames = std::max(1, static_cast<int>(std::lround(d.output.freq * kLoopFadeInSeconds)));
    d.copy.resize(d.output.size);
    if (mayRestOn(SDL_GetCurrentAudioDriver())) {
        d.mayRest = true;
        d.restAfterFrames = std::lround(d.output.freq * kRestAfterSilenceSeconds);
    }
    SDL_PauseAudioDevice(d.id, 0);
}

SdlSound::~SdlSound() {
    if (device_->open) {
        {
            const std::lock_guard lock(device_->restLock);
            device_->closing = true;
            device_->restSignal.notify_one();
        }
        SDL_CloseAudioDevice(device_->id);
        device_->open = false;
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSound::opened() const { return device_->open; }

SdlSound::DeviceFormat SdlSound::deviceFormat() const {
    if (!device_->open) return {};
    return {device_->output.freq, device_->output.format, device_->output.channels};
}

std::size_t SdlSound::channelCount() const { return device_->channels.size(); }

bool SdlSound::resting() const {
    const std::lock_guard lock(device_->restLock);
    return device_->resting;
}

std::unique_ptr<Voice> SdlSound::makeVoice(ByteView wav) {
    if (!device_->open) return nullptr;
    std::shared_ptr<Recording> recording = device_->recordingOf(wav);
    if (!recording) return nullptr;
    return std::make_unique<SdlVoice>(device_, std::move(recording), device_->takeChannel());
}

void SdlSound::setVolumes(int masterPercent, int musicPercent, int effectsPercent) {
    const auto byte = [](int percent) { return static_cast<std::uint32_t>(std::clamp(percent, 0, 100)); };
    device_->volumes.store(byte(masterPercent) | byte(musicPercent) << 8 | byte(effectsPercent) << 16,
                           std::memory_order_relaxed);
}

void SdlSound::setFocused(bool focused) {
    focused_ = focused;
    // The master volume scales every channel at mixing time, so the channels keep their own volumes.
    device_->master.store(focused ? SDL_MIX_MAXVOLUME : 0, std::memory_order_relaxed);
}

}  // namespace tam
