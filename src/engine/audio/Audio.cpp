#include "engine/audio/Audio.h"

#include "engine/Log.h"
#include "engine/Loop.h"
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
            std::string error;
            output_ = SdlOutput::Open(mixer_, error);
            if (output_)
                Log::Info(std::string("audio: playing through ") + output_->Name() + " at " +
                          std::to_string(output_->SampleRate()) + " Hz");
            else
                Log::Warning("audio: " + error + "; sounds play silently");
        }
        if (!output_) output_ = std::make_unique<NullOutput>(mixer_);
    }
    HookLoop();
    return *output_;
}

NullOutput* Audio::Null() { return dynamic_cast<NullOutput*>(output_.get()); }

void Audio::CloseOutput() { output_.reset(); }

void Audio::HookLoop() {
    if (serviceToken_.use_count() == 1)
        Loop::Get().AddFrameStartService([this, token = serviceToken_] {
            if (output_) output_->Advance(Loop::Get().UnscaledDeltaTime());
        });
}

}  // namespace engine
