#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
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

// One recording decoded for the device. Played once it is converted as SDL does it; played looping
// it is converted as one period of an endless signal, so that a change of rate leaves no click at
// the seam (SDL's converter sees silence beyond both ends).
class Recording {
public:
    Recording(const SDL_AudioSpec& device, const std::vector<std::uint8_t>& wav) : device_(device) {
        SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
        if (!source) return;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV_RW(source, 1, &source_, &buffer, &length)) return;
        raw_.assign(buffer, buffer + length);
        SDL_FreeWAV(buffer);
        const std::size_t frame = frameBytes(source_);
        raw_.resize(raw_.size() / frame * frame);
        once_ = convert(raw_, 0, onceSamples_);
        if (source_.freq == device_.freq) raw_.clear();  // its loop is the same samples
    }
    ~Recording() {
        if (loop_ && loop_ != once_) Mix_FreeChunk(loop_);
        if (once_) Mix_FreeChunk(once_);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool usable() const { return once_ != nullptr; }
    Mix_Chunk* once() const { return once_; }
    Mix_Chunk* loop() {
        if (!loop_ && once_) loop_ = source_.freq == device_.freq ? once_ : periodic();
        return loop_;
    }

private:
    static std::size_t frameBytes(const SDL_AudioSpec& audio) {
        return std::max<std::size_t>(1, SDL_AUDIO_BITSIZE(audio.format) / 8 * audio.channels);
    }

    // Converts source frames to the device format, dropping `skip` converted frames at each end.
    Mix_Chunk* convert(const std::vector<std::uint8_t>& source, std::size_t skip, std::vector<Uint8>& into) {
        if (source.empty()) return nullptr;
        SDL_AudioCVT cvt;
        if (SDL_BuildAudioCVT(&cvt, source_.format, source_.channels, source_.freq, device_.format,
                              device_.channels, device_.freq) < 0)
            return nullptr;
        cvt.len = static_cast<int>(source.size());
        std::vector<Uint8> work(source.size() * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
        std::copy(source.begin(), source.end(), work.begin());
        cvt.buf = work.data();
        if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return nullptr;
        const std::size_t frame = frameBytes(device_);
        const std::size_t frames = static_cast<std::size_t>(cvt.needed ? cvt.len_cvt : cvt.len) / frame;
        if (frames <= 2 * skip) return nullptr;
        into.assign(work.begin() + static_cast<std::ptrdiff_t>(skip * frame),
                    work.begin() + static_cast<std::ptrdiff_t>((frames - skip) * frame));
        if (device_.format == AUDIO_S16SYS) {
            const double gain = mixHeadroomGain();
            for (std::size_t at = 0; at + 1 < into.size(); at += 2)
                putSample(&into[at], sampleAt(&into[at]) * gain);
        }
        return Mix_QuickLoad_RAW(into.data(), static_cast<Uint32>(into.size()));
    }

    // The recording with a copy of its end before it and of its start after it, converted, and cut
    // back to one period.
    Mix_Chunk* periodic() {
        const std::size_t frame = frameBytes(source_);
        const std::size_t frames = raw_.size() / frame;
        const std::size_t pad = 512;  // source frames: far more than the converter's filter reaches
        std::vector<std::uint8_t> padded((frames + 2 * pad) * frame);
        for (std::size_t i = 0; i < frames + 2 * pad; ++i) {
            const std::size_t from = (i + frames - pad % frames) % frames;
            std::copy_n(raw_.begin() + static_cast<std::ptrdiff_t>(from * frame), frame,
                        padded.begin() + static_cast<std::ptrdiff_t>(i * frame));
        }
        const double ratio = static_cast<double>(device_.freq) / source_.freq;
        const auto skip = static_cast<std::size_t>(std::llround(pad * ratio));
        Mix_Chunk* chunk = convert(padded, skip, loopSamples_);
        // Keep exactly one period, whatever the converter's rounding at the ends.
        const std::size_t period =
            static_cast<std::size_t>(std::llround(frames * ratio)) * frameBytes(device_);
        if (chunk && chunk->alen > period) chunk->alen = static_cast<Uint32>(period);
        return chunk ? chunk : once_;
    }

    SDL_AudioSpec device_;
    SDL_AudioSpec source_{};
    std::vector<std::uint8_t> raw_;
    std::vector<Uint8> onceSamples_, loopSamples_;
    Mix_Chunk* once_ = nullptr;
    Mix_Chunk* loop_ = nullptr;
};

}  // namespace

// What the voices share with the device: whether it is open, which channels are taken and the
// decoded recordings. Voices may outlive the SdlSound; after it closes they do nothing.
struct SdlSound::Device {
    bool open = false;
    SDL_AudioSpec output{};
    std::vector<bool> taken;
    std::map<std::pair<const std::uint8_t*, std::size_t>, std::weak_ptr<Recording>> recordings;

    int takeChannel() {
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free != taken.end()) {
            *free = true;
            return static_cast<int>(free - taken.begin());
        }
        // Effects never wait for a voice: the mixer grows instead.
        const int had = static_cast<int>(taken.size());
        const int now = Mix_AllocateChannels(std::max(kFirstChannels, had * 2));
        if (now <= had) return -1;
        taken.resize(static_cast<std::size_t>(now), false);
        taken[static_cast<std::size_t>(had)] = true;
        return had;
    }

    void releaseChannel(int channel) {
        Mix_HaltChannel(channel);
        Mix_Volume(channel, MIX_MAX_VOLUME);
        taken[static_cast<std::size_t>(channel)] = false;
    }

    std::shared_ptr<Recording> recordingOf(const std::vector<std::uint8_t>& wav) {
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
        if (device_->open) device_->releaseChannel(channel_);
    }
    SdlVoice(const SdlVoice&) = delete;
    SdlVoice& operator=(const SdlVoice&) = delete;

    void play(bool looped) override {
        if (!device_->open) return;
        Mix_Chunk* chunk = looped ? recording_->loop() : recording_->once();
        if (!chunk) return;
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
        if (device_->open) Mix_HaltChannel(channel_);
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
}

SdlSound::~SdlSound() {
    if (device_->open) {
        Mix_HaltChannel(-1);
        device_->open = false;
        Mix_CloseAudio();
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSound::opened() const { return device_->open; }

std::unique_ptr<Voice> SdlSound::makeVoice(const std::vector<std::uint8_t>& wav) {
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
