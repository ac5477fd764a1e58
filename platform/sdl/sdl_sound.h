// The sound device over SDL's audio: each voice is one channel of our own mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/platform.h"

namespace tam {

// A channel's volume on SDL's mixing scale (0..128) for a volume in hundredths of a decibel (0 is full
// volume).
int mixerVolume(int hundredthsOfDb);

// Every recording is scaled by this when it is converted, in hundredths of a decibel. The voices are
// summed in 32 bits and the master limiter keeps the sum below full scale; this gain puts busy play
// (a theme and the effects of a rally) a few decibels under the limiter, so that the limiter works
// only on the rarer pile-ups (five "Explosion"s in one tick) and the rest is heard as mixed. One gain
// for all keeps their levels exactly as the volumes set them.
constexpr int kMixGain = -1000;
double mixGain();

// A looped recording starts with a fade-in this long, so that it does not click in from silence;
// its loop, and so its seam, is not touched.
constexpr double kLoopFadeInSeconds = 0.010;

// After this much silence the mixer's thread rests: it waits, without waking, for the next sound.
constexpr double kRestAfterSilenceSeconds = 1.0;

// Opens the device when made (44100 Hz, stereo, 16 bits; SDL may change the rate and the number of
// channels); without a device it stays silent and says nothing.
class SdlSound : public SoundBackend {
public:
    SdlSound();
    ~SdlSound() override;
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    bool opened() const override;
    struct DeviceFormat {
        int rate = 0;
        std::uint16_t format = 0;  // SDL's AUDIO_* value
        int channels = 0;
    };
    // What the device was opened with; all zero when it is closed.
    DeviceFormat deviceFormat() const;
    // The channels of the mix: never fewer than the voices; more are made when all are taken.
    std::size_t channelCount() const;
    // A voice playing the recording; its samples are shared by the recording's voices and converted
    // to the device's format when a voice first plays them once, or first plays them looped.
    // Null when the device is closed or the recording cannot be decoded.
    std::unique_ptr<Voice> makeVoice(ByteView wav) override;

    // The player's volumes, 0 to 100 each: master over everything, music over the looping themes
    // (a voice played looped: the game loops nothing else) and effects over every voice played once.
    // 100 is the level the game sets, so the themes stay 5 dB under the effects at equal settings.
    // A setting's gain is (percent / 100)^2: 0 is silence, 50 about half as loud (-12 dB), each
    // step of a slider about as much louder as the last. Any thread; heard from the next buffer on.
    void setVolumes(int masterPercent, int musicPercent, int effectsPercent);

    // Sounds are heard only while the window has the focus; without it the voices play on, silent.
    void setFocused(bool focused);
    bool focused() const { return focused_; }

    // The mixer's thread is resting: nothing has played for kRestAfterSilenceSeconds.
    bool resting() const;

    struct Device;

private:
    std::shared_ptr<Device> device_;
    bool subsystem_ = false;
    bool focused_ = true;
};

}  // namespace tam
