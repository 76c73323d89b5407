#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Ferrox {

// Front end of the byte cipher: a keyed stream of 32 displacement bytes repeated over the data.
// Encrypt and Decrypt are the same XOR; every form changes the caller's bytes in place and
// hands back the same buffer. Words are UTF-8 texts, measured and reversed in UTF-16 units.
class Interpreter {
public:
    class InterKey {
    public:
        // One-word key: the word's bytes mixed with its reversed word's bytes shifted left by one.
        explicit InterKey(std::string_view skeyword);
        // Two-word key: the lock word's bytes (shifted left by one when complex) over the key word's.
        InterKey(std::string_view skeyword, std::string_view slockWord, bool complex);

        // The displacement bytes themselves; they never change after construction.
        const std::array<uint8_t, 32>& GetByte() const { return m_displaceBytes; }

    private:
        std::array<uint8_t, 32> m_displaceBytes{};
    };

    // No key for an empty key word; an empty lock word stands for the key word.
    static std::optional<InterKey> GenerateKey(std::string_view sword);
    static std::optional<InterKey> GenerateKey(std::string_view sword, std::string_view slock);
    static std::optional<InterKey> GenerateKey(std::string_view sword, std::string_view slock, bool complex);

    // A missing key throws std::invalid_argument; nothing is touched.
    static std::span<uint8_t> Encrypt(std::span<uint8_t> inbytes, const InterKey* key);
    static std::span<uint8_t> Encrypt(std::span<uint8_t> inbytes, const std::optional<InterKey>& key);
    static std::span<uint8_t> Encrypt(std::span<uint8_t> inbytes, const InterKey& key);
    // These build the key from the words unchecked: an empty word (key or lock) throws
    // std::out_of_range before any byte is touched.
    static std::span<uint8_t> Encrypt(std::span<uint8_t> inbytes, std::string_view skey);
    static std::span<uint8_t> Encrypt(std::span<uint8_t> inbytes, std::string_view skey,
                                      std::string_view slock, bool complex);

    static std::span<uint8_t> Decrypt(std::span<uint8_t> inbytes, const InterKey* key);
    static std::span<uint8_t> Decrypt(std::span<uint8_t> inbytes, const std::optional<InterKey>& key);
    static std::span<uint8_t> Decrypt(std::span<uint8_t> inbytes, const InterKey& key);
    static std::span<uint8_t> Decrypt(std::span<uint8_t> inbytes, std::string_view skey);
    static std::span<uint8_t> Decrypt(std::span<uint8_t> inbytes, std::string_view skey,
                                      std::string_view slock, bool complex);

    // The same forms over a vector, returning the very vector given.
    template <typename... Key>
    static std::vector<uint8_t>& Encrypt(std::vector<uint8_t>& inbytes, const Key&... key) {
        Encrypt(std::span<uint8_t>(inbytes), key...);
        return inbytes;
    }
    template <typename... Key>
    static std::vector<uint8_t>& Decrypt(std::vector<uint8_t>& inbytes, const Key&... key) {
        Decrypt(std::span<uint8_t>(inbytes), key...);
        return inbytes;
    }
};

}  // namespace Ferrox
