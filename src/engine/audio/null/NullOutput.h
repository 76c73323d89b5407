#pragma once

// The output without a device: each frame mixes as many frames as the frame clock moved (so a
// run on the manual clock plays deterministically) and drops them, or keeps them in a capture
// buffer that tests read.

#include <cstddef>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"

namespace engine {

class NullOutput final : public AudioOutput {
public:
    NullOutput(Mixer& mixer, int sampleRate = 48000);

    const char* Name() const override { return "null"; }
    int SampleRate() const override { return rate_; }
    void Advance(double seconds) override;

    // Keeps the next `maxFrames` stereo frames mixed (earlier captures are dropped).
    void StartCapture(size_t maxFrames);
    // Interleaved stereo frames captured so far.
    const std::vector<float>& Captured() const { return captured_; }
    // Stereo frames mixed since the output opened.
    size_t FramesMixed() const { return mixed_; }

private:
    Mixer& mixer_;
    int rate_;
    double owed_ = 0;  // frames the clock has moved that are not mixed yet
    size_t mixed_ = 0;
    size_t captureLeft_ = 0;
    std::vector<float> captured_;
    std::vector<float> scratch_;
};

}  // namespace engine
