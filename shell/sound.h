// The wave list: ten recordings, each with its voices on the sound device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace tam {

// One wave operation, as a trace records it.
struct SoundOp {
    std::string wave;
    std::string op;  // "play", "looped", "volume"
    int value = 0;   // looped: 0 or 1; volume: hundredths of a decibel; play: unused
};

class TWaveCollectionItem {
public:
    std::string Name;
    int MaxPlayingCount = 0;  // 0: no limit on voices

    bool Looped() const { return looped_; }
    void SetLooped(bool value);
    int Volume() const { return volume_; }
    void SetWaveVolume(int hundredthsOfDb);
    void PlayWave();

    // The recording (empty: none); the main voice is made when the device opens.
    void setRecording(ByteView wav) { wav_ = wav; }
    ByteView recording() const { return wav_; }
    void openOn(SoundBackend& device);
    std::size_t voiceCount() const { return voices_.size(); }

    std::function<void(const SoundOp&)>* observer = nullptr;

private:
    Voice* addVoice();
    void tell(const char* op, int value);

    bool looped_ = false;
    int volume_ = 0;
    ByteView wav_;
    SoundBackend* device_ = nullptr;
    std::vector<std::unique_ptr<Voice>> voices_;
};

class TDXWaveList {
public:
    TDXWaveList() = default;
    // Its items point at its observer, so the list stays where it was made.
    TDXWaveList(const TDXWaveList&) = delete;
    TDXWaveList& operator=(const TDXWaveList&) = delete;

    std::vector<std::unique_ptr<TWaveCollectionItem>> Items;

    TWaveCollectionItem& add();
    // The item with this name, letter case ignored; raises "Wave '%s' not found".
    TWaveCollectionItem& Find(const std::string& name) const;
    void openOn(SoundBackend& device);

    // Told of every wave operation (the headless host records them).
    std::function<void(const SoundOp&)> observer;
};

// Fills the list with the game's ten items and their recordings from the resources.
void loadGameWaves(TDXWaveList& list, const Resources& resources);

inline const char* const ThemeNames[5] = {"", "Tema1", "Tema2", "Tema3", "Tema4"};  // [1..4]

}  // namespace tam
