/*
 * Opens the sound output on demand and advances it once a frame through a service on the loop.
 * Output tries the device if that kind is chosen and otherwise, or on failure, plays the mixer
 * into a NullOutput.
 */
#include "engine/audio/Audio.h"

#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Session.h"
#include "engine/audio/null/NullOutput.h"
#include "engine/audio/sdl/SdlOutput.h"

namespace engine {

Audio& Audio::Get() {
    static Audio* audio = new Audio;
    return *audio;
}

AudioOutput& Audio::Output() {
    if (!output_) {
        if (kind_ == AudioOutputKind::Device) {
            // What the device said, first a letter for the line's kind: a replay plays through
            // the null output and says what the recording's device said.
            const std::string said = SessionText(SessionChannel::Audio, [&] {
                std::string error;
                output_ = SdlOutput::Open(mixer_, error);
                if (output_)
                    return "Iaudio: playing through " + std::string(output_->Name()) + " at " +
                           std::to_string(output_->SampleRate()) + " Hz";
                return "Waudio: " + error + "; sounds play silently";
            });
            // The first letter picks the log type and is cut off: "Waudio: x" is logged as the
            // warning "audio: x".
            if (!said.empty()) Log::Write(said[0] == 'W' ? LogType::Warning : LogType::Log, said.substr(1));
        }
        if (!output_) output_ = std::make_unique<NullOutput>(mixer_);
    }
    // Called even when the output is already open, because the loop may have dropped the service
    // since.
    HookLoop();
    return *output_;
}

NullOutput* Audio::Null() { return dynamic_cast<NullOutput*>(output_.get()); }

void Audio::CloseOutput() { output_.reset(); }

void Audio::HookLoop() {
    if (serviceToken_.use_count() == 1)
        Loop::Get().AddFrameStartService([this, token = serviceToken_] {
            // The service outlives CloseOutput, so it may find no output.
            if (output_) output_->Advance(Loop::Get().UnscaledDeltaTime());
        });
}

}  // namespace engine
