#pragma once

// A component that plays one clip at a time through the engine's mixer. Its voice is made on
// the first Play and released with the component.

#include <memory>

#include "engine/GameObject.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"

namespace engine {

class AudioSource : public Behaviour {
public:
    AudioSource() { SetFrameHooks(0); }  // the mixer plays it; the frame passes have nothing to do
    ~AudioSource() override;

    // The clip set, also once it was destroyed (its bundle unloaded): a sound already playing
    // goes on to its end, but a destroyed clip does not start again.
    AudioClip* clip() const { return clip_.get(); }
    void SetClip(std::shared_ptr<AudioClip> clip);

    bool loop() const { return loop_; }
    void SetLoop(bool loop);
    float volume() const { return volume_; }
    // Clamped to [0, 1]; NaN counts as 0.
    void SetVolume(float volume);

    // Starts the clip from the beginning, or resumes it where Pause left it. Nothing without a
    // clip. Opens the audio output on the first sound.
    void Play();
    void Pause();
    void Stop();
    // Playing and not paused: false once a clip that does not loop has played to its end.
    bool isPlaying() const;
    // Seconds into the clip.
    double time() const;

protected:
    void OnDisable() override;

private:
    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1;
    Mixer::VoiceId voice_ = -1;
};

}  // namespace engine
