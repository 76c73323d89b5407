/*
 * Keeps the clip, loop flag and volume on the component and passes them to a mixer voice that
 * exists only after the first Play. SetLoop and SetVolume therefore store their value first and
 * reach the mixer only once voice_ is 0 or more; Play hands over whatever was stored.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/Session.h"
#include "engine/audio/Audio.h"

namespace engine {

AudioSource::~AudioSource() {
    if (voice_ >= 0) Audio::Get().mixer().DestroyVoice(voice_);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip && clip->IsDestroyed()) clip = nullptr;
    // Setting the same clip again returns before Stop, so its sound goes on undisturbed.
    if (clip == clip_) return;
    // Another clip stops the sound, as it would on a device.
    Stop();
    clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    if (voice_ >= 0) Audio::Get().mixer().SetLoop(voice_, loop);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (voice_ >= 0) Audio::Get().mixer().SetVolume(voice_, volume_);
}

void AudioSource::Play() {
    if (!clip_ || clip_->IsDestroyed()) return;
    Audio& audio = Audio::Get();
    audio.Output();
    Mixer& m = audio.mixer();
    if (voice_ < 0) voice_ = m.CreateVoice();
    // IsPaused holds only for a voice still in the middle of its clip, so a new, stopped or
    // finished voice falls through and starts at frame 0. SetClip stops the voice, so a resume
    // cannot continue an earlier clip.
    if (m.IsPaused(voice_)) {
        m.SetLoop(voice_, loop_);
        m.SetVolume(voice_, volume_);
        m.SetPaused(voice_, false);
        return;
    }
    m.Play(voice_, clip_->samples(), loop_, volume_);
}

void AudioSource::Pause() {
    if (voice_ >= 0) Audio::Get().mixer().SetPaused(voice_, true);
}

void AudioSource::Stop() {
    if (voice_ >= 0) Audio::Get().mixer().Stop(voice_);
}

// A device plays on its own clock: how far a voice got is an outside value.
bool AudioSource::isPlaying() const {
    if (voice_ < 0) return false;
    return SessionValue<bool>(SessionChannel::Audio, [this] {
        const Mixer& m = Audio::Get().mixer();
        return m.IsPlaying(voice_) && !m.IsPaused(voice_);
    });
}

double AudioSource::time() const {
    if (voice_ < 0) return 0.0;
    return SessionValue<double>(SessionChannel::Audio, [this] { return Audio::Get().mixer().Time(voice_); });
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace engine
