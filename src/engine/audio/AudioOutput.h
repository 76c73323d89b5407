#pragma once

// Where the mixer's frames go: the null output (driven by the frame clock, no device) or a
// device (audio/sdl). Each backend pulls frames from the mixer it was opened with.

namespace engine {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual const char* Name() const = 0;
    virtual int SampleRate() const = 0;
    // The frame clock moved by `seconds` of unscaled time. The null output mixes that much; a
    // device output runs on its own clock and ignores it.
    virtual void Advance(double /*seconds*/) {}
};

}  // namespace engine
