/*
 * Plays named recordings through voices that are made on demand and reused. The list is filled
 * first and then opened on a device, which gives each item with a recording its first voice; a
 * play before that makes no sound. Each item keeps its own volume and loop setting and passes them
 * to its voices, and reports each request to the list's observer before acting on it.
 */
#include "shell/sound.h"

#include "shell/errors.h"
#include "shell/images.h"

namespace tam {

void TWaveCollectionItem::tell(const char* op, int value) {
    if (observer && *observer) (*observer)(SoundOp{Name, op, value});
}

void TWaveCollectionItem::openOn(SoundBackend& device) {
    // The device is kept by pointer for voices added later, so it must outlive the item's use of
    // it.
    device_ = &device;
    voices_.clear();
    if (device.opened() && !wav_.empty()) addVoice();
}

Voice* TWaveCollectionItem::addVoice() {
    if (!device_ || !device_->opened() || wav_.empty()) return nullptr;
    auto voice = device_->makeVoice(wav_);
    if (!voice) return nullptr;
    voice->setVolume(volume_);
    voices_.push_back(std::move(voice));
    return voices_.back().get();
}

void TWaveCollectionItem::SetLooped(bool value) {
    tell("looped", value ? 1 : 0);
    if (value == looped_) return;
    // Voices started in the old mode are silenced, so no loop runs on after looping is turned off.
    for (auto& voice : voices_) voice->stop();
    looped_ = value;
}

void TWaveCollectionItem::SetWaveVolume(int hundredthsOfDb) {
    tell("volume", hundredthsOfDb);
    volume_ = hundredthsOfDb;
    // Only the first voice changes at once; the others take the stored volume when they next
    // start.
    if (!voices_.empty()) voices_.front()->setVolume(volume_);
}

void TWaveCollectionItem::PlayWave() {
    tell("play", 0);
    if (looped_) {
        // A looped item keeps one voice.
        Voice* voice = voices_.empty() ? addVoice() : voices_.front().get();
        if (!voice) return;
        voice->stop();
        voice->setVolume(volume_);
        voice->play(true);
        return;
    }
    // Overlapping plays each need a voice: with two still sounding, a third play adds a third
    // voice, and later plays reuse whichever has finished.
    for (auto& voice : voices_) {
        if (!voice->playing()) {
            voice->setVolume(volume_);
            voice->play(false);
            return;
        }
    }
    if (Voice* voice = addVoice()) voice->play(false);
}

TWaveCollectionItem& TDXWaveList::add() {
    Items.push_back(std::make_unique<TWaveCollectionItem>());
    // Points at the list's own observer, so one assigned after the items were added is still
    // heard.
    Items.back()->observer = &observer;
    return *Items.back();
}

TWaveCollectionItem& TDXWaveList::Find(const std::string& name) const {
    return findByName(Items, name, "Wave");
}

void TDXWaveList::openOn(SoundBackend& device) {
    for (auto& item : Items) item->openOn(device);
}

void loadGameWaves(TDXWaveList& list, const Resources& resources) {
    static const char* const kNames[] = {"Beep",      "Explosion2", "solido", "crash", "Explosion",
                                         "NuevaVida", "Tema1",      "Tema2",  "Tema3", "Tema4"};
    list.Items.clear();
    for (const char* name : kNames) {
        TWaveCollectionItem& item = list.add();
        item.Name = name;
        item.setRecording(resources.find(std::string(name) + ".wav"));
    }
}

}  // namespace tam
