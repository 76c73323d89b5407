#include "crypto/Interpreter.h"

#include <stdexcept>
#include <string>

#include "crypto/ByteCore.h"

namespace Ferrox {

Interpreter::InterKey::InterKey(std::string_view skeyword) {
    const std::u16string word = ByteCore::Utf8ToUtf16(skeyword);
    const std::u16string reversed(word.rbegin(), word.rend());
    const auto a = ByteCore::TranWord(std::u16string_view(word));
    const auto b = ByteCore::TranWord(std::u16string_view(reversed));
    for (size_t i = 0; i < m_displaceBytes.size(); ++i) {
        m_displaceBytes[i] = static_cast<uint8_t>(a[i] ^ static_cast<uint8_t>(b[i] << 1));
    }
}

Interpreter::InterKey::InterKey(std::string_view skeyword, std::string_view slockWord, bool complex) {
    const auto a = ByteCore::TranWord(skeyword);
    const auto b = ByteCore::TranWord(slockWord);
    for (size_t i = 0; i < m_displaceBytes.size(); ++i) {
        const auto lock = complex ? static_cast<uint8_t>(b[i] << 1) : b[i];
        m_displaceBytes[i] = static_cast<uint8_t>(a[i] ^ lock);
    }
}

std::optional<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword) {
    if (sword.empty()) return std::nullopt;
    return InterKey(sword);
}

std::optional<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword,
                                                              std::string_view slock) {
    return GenerateKey(sword, slock, false);
}

std::optional<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword, std::string_view slock,
                                                              bool complex) {
    if (sword.empty()) return std::nullopt;
    return InterKey(sword, slock.empty() ? sword : slock, complex);
}

std::span<uint8_t> Interpreter::Encrypt(std::span<uint8_t> inbytes, const InterKey* key) {
    if (key == nullptr) throw std::invalid_argument("byte cipher: no key given");
    return ByteCore::UseKeyTran(*key, inbytes);
}

std::span<uint8_t> Interpreter::Encrypt(std::span<uint8_t> inbytes, const std::optional<InterKey>& key) {
    return Encrypt(inbytes, key ? &*key : nullptr);
}

std::span<uint8_t> Interpreter::Encrypt(std::span<uint8_t> inbytes, const InterKey& key) {
    return ByteCore::UseKeyTran(key, inbytes);
}

std::span<uint8_t> Interpreter::Encrypt(std::span<uint8_t> inbytes, std::string_view skey) {
    return ByteCore::UseKeyTran(InterKey(skey), inbytes);
}

std::span<uint8_t> Interpreter::Encrypt(std::span<uint8_t> inbytes, std::string_view skey,
                                        std::string_view slock, bool complex) {
    return ByteCore::UseKeyTran(InterKey(skey, slock, complex), inbytes);
}

// The transform is its own inverse.
std::span<uint8_t> Interpreter::Decrypt(std::span<uint8_t> inbytes, const InterKey* key) {
    return Encrypt(inbytes, key);
}

std::span<uint8_t> Interpreter::Decrypt(std::span<uint8_t> inbytes, const std::optional<InterKey>& key) {
    return Encrypt(inbytes, key);
}

std::span<uint8_t> Interpreter::Decrypt(std::span<uint8_t> inbytes, const InterKey& key) {
    return Encrypt(inbytes, key);
}

std::span<uint8_t> Interpreter::Decrypt(std::span<uint8_t> inbytes, std::string_view skey) {
    return Encrypt(inbytes, skey);
}

std::span<uint8_t> Interpreter::Decrypt(std::span<uint8_t> inbytes, std::string_view skey,
                                        std::string_view slock, bool complex) {
    return Encrypt(inbytes, skey, slock, complex);
}

}  // namespace Ferrox
