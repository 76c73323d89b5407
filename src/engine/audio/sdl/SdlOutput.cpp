#include "engine/audio/sdl/SdlOutput.h"

#include "engine/SdlLibrary.h"
#include "engine/SharedLibrary.h"

namespace engine {

namespace {

extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes its own complaints to stderr when the machine has no sound card, several lines
// of them; SDL's error says the same in one, and that one is logged.
void QuietAlsa() {
    static SharedLibrary lib("libasound", {"libasound.so.2"});
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    int (*setHandler)(Handler) = nullptr;
    if (lib.Loaded() && lib.Resolve("snd_lib_error_set_handler", setHandler)) setHandler(&DropAlsaMessage);
}

}  // namespace

std::unique_ptr<SdlOutput> SdlOutput::Open(Mixer& mixer, std::string& error) {
    const SdlLibrary* sdl = SdlLibrary::Get();
    if (sdl == nullptr) {
        error = SdlLibrary::Error();
        return nullptr;
    }
    QuietAlsa();
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL audio: ") + sdl->GetError();
        return nullptr;
    }
    std::unique_ptr<SdlOutput> out(new SdlOutput(mixer));
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;  // about 21 ms a callback
    want.callback = &SdlOutput::Callback;
    want.userdata = out.get();
    SDL_AudioSpec got{};
    // The mixer follows the device's rate; SDL converts format and channels.
    out->device_ = sdl->OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (out->device_ == 0) {
        error = std::string("no audio device: ") + sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->rate_ = got.freq;
    const char* driver = sdl->GetCurrentAudioDriver();
    out->driver_ = std::string("SDL ") + (driver ? driver : "audio");
    mixer.SetSampleRate(out->rate_);
    sdl->PauseAudioDevice(out->device_, 0);
    return out;
}

SdlOutput::~SdlOutput() {
    const SdlLibrary* sdl = SdlLibrary::Get();
    if (sdl == nullptr || device_ == 0) return;
    sdl->CloseAudioDevice(device_);  // waits for a running callback
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::Callback(void* user, unsigned char* stream, int len) {
    auto* self = static_cast<SdlOutput*>(user);
    self->mixer_.Mix(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (2 * sizeof(float)));
}

}  // namespace engine
