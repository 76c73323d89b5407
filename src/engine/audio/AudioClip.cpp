#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "engine/ReadFile.h"
#include "engine/audio/SndfileLibrary.h"
#include "engine/audio/VorbisfileLibrary.h"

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

size_t VorbisRead(void* ptr, size_t size, size_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (size == 0) return 0;
    const size_t left = m->bytes.size() - static_cast<size_t>(m->pos);
    const size_t n = std::min(count, left / size);
    std::memcpy(ptr, m->bytes.data() + m->pos, n * size);
    m->pos += static_cast<sf_count_t>(n * size);
    return n;
}

// Decoded frames gathered into at most two channels, within kMaxSamples and what the sample
// budget has left (taken in steps as the clip grows: a stream's length is known only at its end).
class Gather {
public:
    Gather(const std::string& name, int channels, int rate) : name_(name), channels_(static_cast<size_t>(channels)) {
        out_ = std::make_shared<ClipSamples>();
        out_->channels = std::min(channels, 2);
        out_->frequency = rate;
        out_->held = *AudioClip::SampleBudget().Take(0);
    }
    // Room for the frames a file announces, as far as the budget grants it up front.
    void Reserve(size_t frames) {
        const size_t samples = std::min(frames, AudioClip::kMaxSamples) * static_cast<size_t>(out_->channels);
        const size_t capped = std::min(samples, AudioClip::kMaxSamples);
        if (out_->held.Grow(uint64_t{capped} * sizeof(float))) out_->data.reserve(capped);
    }
    // `sample(f, c)` is channel c of frame f. False (logged) once the clip grows too long.
    template <class Sample>
    bool Add(size_t frames, Sample sample) {
        if (!Fits(frames)) return false;
        for (size_t f = 0; f < frames; ++f) {
            if (channels_ <= 2) {
                for (size_t c = 0; c < channels_; ++c) out_->data.push_back(sample(f, c));
                continue;
            }
            // Even channels to the left, odd ones to the right.
            float l = 0, r = 0;
            for (size_t c = 0; c < channels_; ++c) (c % 2 == 0 ? l : r) += sample(f, c);
            out_->data.push_back(l / static_cast<float>((channels_ + 1) / 2));
            out_->data.push_back(r / static_cast<float>(channels_ / 2));
        }
        return true;
    }
    bool AddInterleaved(const float* data, size_t frames) {
        if (channels_ > 2) return Add(frames, [&](size_t f, size_t c) { return data[f * channels_ + c]; });
        if (!Fits(frames)) return false;
        out_->data.insert(out_->data.end(), data, data + frames * channels_);
        return true;
    }
    std::shared_ptr<ClipSamples> Done() {
        // The clip keeps a share as large as what it holds.
        const uint64_t held = uint64_t{out_->data.capacity()} * sizeof(float);
        if (out_->held.Amount() > held) out_->held.Shrink(out_->held.Amount() - held);
        return std::move(out_);
    }

private:
    bool Fits(size_t frames) {
        const size_t samples = out_->data.size() + frames * static_cast<size_t>(out_->channels);
        if (samples > AudioClip::kMaxSamples) {
            Log::Error("AudioClip " + name_ + ": longer than " + std::to_string(AudioClip::kMaxSamples) + " samples");
            return false;
        }
        const uint64_t bytes = uint64_t{samples} * sizeof(float);
        if (bytes <= out_->held.Amount()) return true;
        constexpr uint64_t kStep = uint64_t{1} << 20;
        const uint64_t want = std::max(bytes - out_->held.Amount(), std::min(kStep, AudioClip::kMaxSamples * sizeof(float)));
        if (out_->held.Grow(want) || out_->held.Grow(bytes - out_->held.Amount())) return true;
        MemoryBudget& budget = AudioClip::SampleBudget();
        Log::Error("AudioClip " + name_ + ": decoded, it would pass the sound budget (" + std::to_string(budget.Taken()) +
                   " of " + std::to_string(budget.Limit()) + " bytes held by the clips alive)");
        return false;
    }

    const std::string& name_;
    size_t channels_;
    std::shared_ptr<ClipSamples> out_;
};

// The bytes after any ID3v2 tags in front, which libsndfile skips before it looks at the format.
std::string_view AfterId3Tags(std::string_view bytes) {
    while (bytes.size() >= 10 && bytes.starts_with("ID3")) {
        size_t size = 0;  // "syncsafe": seven bits a byte
        for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7f);
        if (bytes[3] == 4 && (bytes[5] & 0x10) != 0) size += 10;  // a footer
        bytes.remove_prefix(std::min(bytes.size(), size + 10));
    }
    return bytes;
}

// An Ogg stream whose first packet is no other codec's header: damaged Vorbis headers must not
// reach libsndfile (see VorbisfileLibrary.h).
bool IsOggVorbis(std::string_view bytes) {
    if (!bytes.starts_with("OggS")) return false;
    if (bytes.size() < 27) return true;
    const size_t body = 27 + static_cast<unsigned char>(bytes[26]);
    const std::string_view first = bytes.substr(std::min(body, bytes.size()));
    for (std::string_view other : {"OpusHead", "\x7f" "FLAC", "Speex   "})
        if (first.starts_with(other)) return false;
    return true;
}

std::shared_ptr<ClipSamples> DecodeSndfile(const std::string& name, std::string_view bytes) {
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
    Gather out(name, info.channels, info.samplerate);
    // The frame count in the header is a hint only (a stream may not know it): read to the end.
    if (info.frames > 0) out.Reserve(static_cast<size_t>(info.frames));
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<float> chunk(4096 * channels);
    for (;;) {
        const sf_count_t got = sf->readf_float(file, chunk.data(), 4096);
        if (got <= 0) break;
        if (!out.AddInterleaved(chunk.data(), static_cast<size_t>(got))) return nullptr;
    }
    return out.Done();
}

const char* VorbisError(int code) {
    switch (code) {
        case OV_EREAD: return "read error";
        case OV_ENOTVORBIS: return "not Vorbis data";
        case OV_EVERSION: return "unsupported Vorbis version";
        case OV_EBADHEADER: return "invalid Vorbis header";
        default: return "damaged Ogg Vorbis stream";
    }
}

std::shared_ptr<ClipSamples> DecodeVorbis(const std::string& name, std::string_view bytes) {
    const VorbisfileLibrary* ov = VorbisfileLibrary::Get();
    if (ov == nullptr) {
        Log::Error("AudioClip " + name + ": " + VorbisfileLibrary::Error());
        return nullptr;
    }
    Memory mem{bytes};
    // Read as a stream, without seeking: the whole clip is decoded in order anyway, and the
    // seekable open walks every chained link's headers up front, where a damaged one leaks
    // (libvorbisfile 1.3.7).
    ov_callbacks io{&VorbisRead, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (const int code = ov->open_callbacks(&mem, &vf, nullptr, 0, io); code < 0) {
        // A failed open has released everything it took.
        Log::Error("AudioClip " + name + ": not a sound file (" + VorbisError(code) + ")");
        return nullptr;
    }
    struct Closer {
        const VorbisfileLibrary* ov;
        OggVorbis_File* vf;
        ~Closer() { ov->clear(vf); }
    } closer{ov, &vf};
    const vorbis_info* first = ov->info(&vf, -1);
    if (first == nullptr || first->channels <= 0 || first->rate <= 0 || first->rate > INT32_MAX) {
        Log::Error("AudioClip " + name + ": no channels or no sample rate");
        return nullptr;
    }
    const int channels = first->channels;
    const long rate = first->rate;
    Gather out(name, channels, static_cast<int>(rate));
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov->read_float(&vf, &pcm, 4096, &link);
        if (got == OV_HOLE) continue;  // a gap in the pages: the sound goes on after it
        if (got <= 0) break;           // the end, or a stream that cannot go on
        // A chained stream may change its format with a new link: the clip ends before it.
        const vorbis_info* now = ov->info(&vf, -1);
        if (now == nullptr || now->channels != channels || now->rate != rate) break;
        if (!out.Add(static_cast<size_t>(got), [&](size_t f, size_t c) { return pcm[c][f]; })) return nullptr;
    }
    return out.Done();
}

}  // namespace

MemoryBudget& AudioClip::SampleBudget() {
    static MemoryBudget budget(kDefaultSampleBudget);
    return budget;
}

AudioClip::AudioClip(std::string name, std::shared_ptr<const ClipSamples> samples)
    : Asset(std::move(name)), samples_(std::move(samples)) {}

float AudioClip::length() const {
    return samples_->frequency > 0 ? static_cast<float>(static_cast<double>(frames()) / samples_->frequency) : 0.0f;
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::string_view bytes) {
    const std::string_view body = AfterId3Tags(bytes);
    std::shared_ptr<ClipSamples> samples = IsOggVorbis(body) ? DecodeVorbis(name, body) : DecodeSndfile(name, bytes);
    if (!samples) return nullptr;
    return std::make_shared<AudioClip>(std::move(name), std::move(samples));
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
