#pragma once

// Our mixer: voices playing clip samples, summed in float into stereo frames at the output's
// rate (a clip at another rate is resampled linearly, mono is spread to both sides).
//
// The main thread starts, pauses and stops voices; the output's thread (the audio device's
// callback, or the main thread for the null output) calls Mix. They meet under one short lock;
// samples are only released on the main thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace engine {

class Mixer {
public:
    using VoiceId = int;

    explicit Mixer(int sampleRate = 48000);

    // Frames per second of what Mix writes (the output sets it when it opens).
    void SetSampleRate(int rate);
    int SampleRate() const;

    VoiceId CreateVoice();
    // Releases the voice and its samples.
    void DestroyVoice(VoiceId voice);

    // Plays `samples` from the start.
    void Play(VoiceId voice, std::shared_ptr<const ClipSamples> samples, bool loop, float volume);
    void SetPaused(VoiceId voice, bool paused);
    void Stop(VoiceId voice);
    void SetVolume(VoiceId voice, float volume);
    void SetLoop(VoiceId voice, bool loop);

    // Started, not stopped and not yet at its end (a paused voice counts as playing).
    bool IsPlaying(VoiceId voice) const;
    bool IsPaused(VoiceId voice) const;
    // Seconds into its samples.
    double Time(VoiceId voice) const;

    // Writes `frames` stereo frames (2 * frames floats, interleaved) of every playing voice,
    // clamped to [-1, 1].
    void Mix(float* out, size_t frames);

    // Voices that exist (tests).
    int VoiceCount() const;

private:
    struct Voice {
        bool used = false;
        bool playing = false;
        bool paused = false;
        bool loop = false;
        float volume = 1;
        double pos = 0;   // in frames of the samples
        double step = 1;  // sample frames per output frame
        std::shared_ptr<const ClipSamples> samples;
    };
    Voice* Find(VoiceId voice);
    const Voice* Find(VoiceId voice) const;
    void MixVoice(Voice& v, float* out, size_t frames);

    mutable std::mutex mutex_;
    int rate_;
    std::vector<Voice> voices_;
    std::vector<VoiceId> free_;
};

}  // namespace engine
