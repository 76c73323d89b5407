#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cstring>

#include "engine/Log.h"
#include "engine/ReadFile.h"
#include "engine/audio/SndfileLibrary.h"

namespace engine {

namespace {

// libsndfile reads the bytes in memory through these.
struct Memory {
    std::string_view bytes;
    sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : size;
    m->pos = std::clamp<sf_count_t>(base + offset, 0, size);
    return m->pos;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(size - m->pos, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->pos; }

}  // namespace

AudioClip::AudioClip(std::string name, std::shared_ptr<const ClipSamples> samples)
    : Asset(std::move(name)), samples_(std::move(samples)) {}

float AudioClip::length() const {
    return samples_->frequency > 0 ? static_cast<float>(static_cast<double>(frames()) / samples_->frequency) : 0.0f;
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::string_view bytes) {
    const SndfileLibrary* sf = SndfileLibrary::Get();
    if (sf == nullptr) {
        Log::Error("AudioClip " + name + ": " + SndfileLibrary::Error());
        return nullptr;
    }
    Memory mem{bytes};
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    SF_INFO info{};
    SNDFILE* file = sf->open_virtual(&io, SFM_READ, &info, &mem);
    if (file == nullptr) {
        Log::Error("AudioClip " + name + ": not a sound file (" + sf->strerror(nullptr) + ")");
        return nullptr;
    }
    struct Closer {
        const SndfileLibrary* sf;
        SNDFILE* f;
        ~Closer() { sf->close(f); }
    } closer{sf, file};
    if (info.channels <= 0 || info.samplerate <= 0) {
        Log::Error("AudioClip " + name + ": no channels or no sample rate");
        return nullptr;
    }

    auto out = std::make_shared<ClipSamples>();
    out->channels = std::min(info.channels, 2);
    out->frequency = info.samplerate;
    // The frame count in the header is a hint only (a stream may not know it): read to the end.
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t outChannels = static_cast<size_t>(out->channels);
    if (info.frames > 0)
        out->data.reserve(std::min(static_cast<size_t>(info.frames) * outChannels, kMaxSamples));
    std::vector<float> chunk(4096 * channels);
    for (;;) {
        const sf_count_t got = sf->readf_float(file, chunk.data(), 4096);
        if (got <= 0) break;
        const auto frames = static_cast<size_t>(got);
        if (out->data.size() + frames * outChannels > kMaxSamples) {
            Log::Error("AudioClip " + name + ": longer than " + std::to_string(kMaxSamples) + " samples");
            return nullptr;
        }
        if (channels <= 2) {
            out->data.insert(out->data.end(), chunk.begin(), chunk.begin() + static_cast<long>(frames * channels));
            continue;
        }
        // Even channels to the left, odd ones to the right.
        for (size_t f = 0; f < frames; ++f) {
            float l = 0, r = 0;
            for (size_t c = 0; c < channels; ++c) (c % 2 == 0 ? l : r) += chunk[f * channels + c];
            out->data.push_back(l / static_cast<float>((channels + 1) / 2));
            out->data.push_back(r / static_cast<float>(channels / 2));
        }
    }
    return std::make_shared<AudioClip>(std::move(name), std::move(out));
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::filesystem::path& file) {
    std::string error;
    // A file this large could not decode within kMaxSamples anyway, whatever its format.
    auto bytes = ReadFileCapped(file, kMaxSamples * sizeof(float), error);
    if (!bytes) {
        Log::Error("AudioClip: " + file.string() + ": " + error);
        return nullptr;
    }
    return Decode(file.stem().string(), *bytes);
}

}  // namespace engine
