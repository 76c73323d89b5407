#pragma once

// Sound files made for tests. libsndfile writes them here, linked into the test (the program
// itself opens it on first use).

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vell::test {

// `seconds` of a sine at `freq` Hz and amplitude `amp`, the same on every channel, interleaved.
inline std::vector<float> Sine(int rate, double seconds, double freq = 440, int channels = 1, float amp = 0.5f) {
    const auto frames = static_cast<size_t>(std::lround(rate * seconds));
    std::vector<float> out(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                amp * static_cast<float>(std::sin(2 * M_PI * freq * static_cast<double>(f) / rate));
    return out;
}

// Encodes interleaved samples; `format` is libsndfile's (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...).
inline std::string Encode(int format, int rate, int channels, const std::vector<float>& samples) {
    struct Sink {
        std::string data;
        sf_count_t pos = 0;
    } sink;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return static_cast<sf_count_t>(static_cast<Sink*>(u)->data.size()); };
    io.seek = [](sf_count_t off, int whence, void* u) {
        auto* s = static_cast<Sink*>(u);
        s->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : static_cast<sf_count_t>(s->data.size())) + off;
        return s->pos;
    };
    io.read = [](void* ptr, sf_count_t n, void* u) {
        auto* s = static_cast<Sink*>(u);
        const sf_count_t left = std::max<sf_count_t>(0, static_cast<sf_count_t>(s->data.size()) - s->pos);
        const sf_count_t k = std::min(n, left);
        std::memcpy(ptr, s->data.data() + s->pos, static_cast<size_t>(k));
        s->pos += k;
        return k;
    };
    io.write = [](const void* ptr, sf_count_t n, void* u) {
        auto* s = static_cast<Sink*>(u);
        if (static_cast<size_t>(s->pos + n) > s->data.size()) s->data.resize(static_cast<size_t>(s->pos + n));
        std::memcpy(s->data.data() + s->pos, ptr, static_cast<size_t>(n));
        s->pos += n;
        return n;
    };
    io.tell = [](void* u) { return static_cast<Sink*>(u)->pos; };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (f == nullptr) throw std::runtime_error(std::string("cannot encode: ") + sf_strerror(nullptr));
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    sf_close(f);
    return sink.data;
}

inline std::string Wav(int rate, int channels, const std::vector<float>& samples) {
    return Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, samples);
}

}  // namespace vell::test
