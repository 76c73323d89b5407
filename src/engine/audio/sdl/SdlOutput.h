#pragma once

// The output a person hears: an SDL2 audio device, 32-bit float stereo, whose callback thread
// pulls frames from the mixer. SDL converts to whatever the device takes.

#include <memory>
#include <string>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"

namespace engine {

class SdlOutput final : public AudioOutput {
public:
    // Opens the default device; none with `error` set when SDL or no device opens.
    static std::unique_ptr<SdlOutput> Open(Mixer& mixer, std::string& error);
    ~SdlOutput() override;

    const char* Name() const override { return driver_.c_str(); }
    int SampleRate() const override { return rate_; }

private:
    SdlOutput(Mixer& mixer) : mixer_(mixer) {}
    static void Callback(void* user, unsigned char* stream, int len);

    Mixer& mixer_;
    unsigned int device_ = 0;
    int rate_ = 0;
    std::string driver_;
};

}  // namespace engine
