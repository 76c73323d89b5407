// The audio clips packed with the application (APP/Resources), kept by name while in use.
#include <map>
#include <string>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/audio/AudioClip.h"

namespace engine {

namespace {

struct ClipCache {
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
    bool registered = false;
};

ClipCache& Cache() {
    static ClipCache cache;
    return cache;
}

}  // namespace

// Only successful loads are cached, so a name that failed is looked up again on the next call.
std::shared_ptr<AudioClip> Resources::LoadAudioClip(std::string_view name) {
    ClipCache& cache = Cache();
    if (auto it = cache.clips.find(name); it != cache.clips.end()) return it->second;
    auto file = FindFile(name, kAudioExtensions);
    if (!file) return nullptr;
    auto clip = AudioClip::Load(*file);
    if (!clip) return nullptr;
    if (!cache.registered) {
        cache.registered = true;
        AddUnusedAssetsUnloader([] {
            auto& clips = Cache().clips;
            // A count of 1 means that only this map still holds the clip; one that is set on an
            // AudioSource has a higher count and stays.
            std::erase_if(clips, [](const auto& kv) { return kv.second.use_count() == 1; });
        });
    }
    cache.clips.emplace(std::string(name), clip);
    return clip;
}

}  // namespace engine
