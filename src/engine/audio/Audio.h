#pragma once

// The engine's sound: one mixer and the output it plays into. The output opens with the first
// sound (a run that plays nothing never loads SDL). With the device output chosen, a device
// that does not open falls back to the null output, with one log line.

#include <memory>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"

namespace engine {

class NullOutput;

enum class AudioOutputKind { Null, Device };

class Audio {
public:
    // Created on first use and never destroyed: sources released during static destruction
    // still find it, and a device callback still running at exit still has its mixer.
    static Audio& Get();

    // The output the first sound opens: the null output by default (tests, fast runs, --mute).
    void SetOutputKind(AudioOutputKind kind) { kind_ = kind; }
    AudioOutputKind OutputKind() const { return kind_; }

    Mixer& mixer() { return mixer_; }
    // Opens the output unless it is open; sources call this before their first sound.
    AudioOutput& Output();
    bool OutputOpen() const { return output_ != nullptr; }
    // The null output when that is what plays (tests read its capture), else none.
    NullOutput* Null();
    // Closes the output; the next sound opens one again (tests).
    void CloseOutput();

private:
    Audio() = default;
    void HookLoop();

    AudioOutputKind kind_ = AudioOutputKind::Null;
    Mixer mixer_;
    std::unique_ptr<AudioOutput> output_;
    // Held by the service given to the loop: a count of 1 means the loop dropped it (Loop::Reset).
    std::shared_ptr<int> serviceToken_ = std::make_shared<int>(0);
};

}  // namespace engine
