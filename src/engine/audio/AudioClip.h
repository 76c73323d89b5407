#pragma once

// Audio clips: sound files decoded with libsndfile (WAV, FLAC, MP3, Ogg Opus as far as the
// system's build reads them) or libvorbisfile (Ogg Vorbis) into float samples at the file's own
// rate, mono or stereo (more channels are folded into two).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"
#include "engine/MemoryBudget.h"

namespace engine {

// Decoded samples. Shared by the clip and every voice playing it, so that a voice keeps its
// samples when the clip's bundle is unloaded.
struct ClipSamples {
    std::vector<float> data;  // interleaved, frames() * channels values
    int channels = 1;         // 1 or 2
    int frequency = 44100;    // frames per second
    MemoryBudget::Share held;  // decoded clips' share of AudioClip::SampleBudget()
    size_t frames() const { return channels > 0 ? data.size() / static_cast<size_t>(channels) : 0; }
};

class AudioClip : public Asset {
public:
    // Decoded sounds larger than this (in samples, every channel counted) are refused.
    static constexpr size_t kMaxSamples = size_t{64} << 20;
    // The decoded clips alive at once, in bytes: a small compressed clip can decode to far more.
    static constexpr uint64_t kDefaultSampleBudget = uint64_t{512} << 20;
    static MemoryBudget& SampleBudget();

    // None (logged, naming `name`) when the bytes are no sound the library reads, or too long.
    static std::shared_ptr<AudioClip> Decode(std::string name, std::string_view bytes);
    // Reads and decodes a file; the clip is named by its file name without extension.
    static std::shared_ptr<AudioClip> Load(const std::filesystem::path& file);

    AudioClip(std::string name, std::shared_ptr<const ClipSamples> samples);

    // Seconds.
    float length() const;
    int channels() const { return samples_->channels; }
    int frequency() const { return samples_->frequency; }
    size_t frames() const { return samples_->frames(); }
    const std::shared_ptr<const ClipSamples>& samples() const { return samples_; }

private:
    std::shared_ptr<const ClipSamples> samples_;
};

}  // namespace engine
