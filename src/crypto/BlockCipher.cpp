#include "crypto/BlockCipher.h"

#include <memory>

#include "engine/Text.h"
#include "util/Base64.h"
#include "util/CryptoLibrary.h"

namespace Ferrox::Core {

namespace {

constexpr size_t kBlock = 16;

const vell::CryptoLibrary& Crypto() { return vell::CryptoLibrary::Get(); }

// Fetched once: an implicit fetch on every call would cost more than the cipher itself.
const EVP_CIPHER* CipherFor(BlockMode mode, size_t keyBytes) {
    static const struct Fetched {
        EVP_CIPHER* ecb[3];
        EVP_CIPHER* cbc[3];
        Fetched()
            : ecb{Fetch("AES-128-ECB"), Fetch("AES-192-ECB"), Fetch("AES-256-ECB")},
              cbc{Fetch("AES-128-CBC"), Fetch("AES-192-CBC"), Fetch("AES-256-CBC")} {}
        static EVP_CIPHER* Fetch(const char* name) { return Crypto().CIPHER_fetch(nullptr, name, nullptr); }
    } fetched;
    const size_t slot = keyBytes == 16 ? 0 : keyBytes == 24 ? 1 : keyBytes == 32 ? 2 : 3;
    if (slot == 3)
        throw CipherError("the AES key must be 16, 24 or 32 bytes, not " + std::to_string(keyBytes));
    const EVP_CIPHER* c = mode == BlockMode::ECB ? fetched.ecb[slot] : fetched.cbc[slot];
    if (c == nullptr) throw CipherError("OpenSSL offers no AES cipher");
    return c;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { Crypto().CIPHER_CTX_free(c); }
};

std::vector<uint8_t> Run(bool encrypt, BlockMode mode, std::string_view key, std::string_view iv,
                         std::span<const uint8_t> in) {
    const EVP_CIPHER* cipher = CipherFor(mode, key.size());
    if (mode == BlockMode::CBC && iv.size() != kBlock)
        throw CipherError("the AES initialisation vector must be 16 bytes, not " + std::to_string(iv.size()));
    if (!encrypt && in.size() % kBlock != 0)
        throw CipherError("the cipher text is not a whole number of 16-byte blocks");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(Crypto().CIPHER_CTX_new());
    if (!ctx) throw CipherError("cannot make a cipher context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = mode == BlockMode::CBC ? reinterpret_cast<const unsigned char*>(iv.data()) : nullptr;
    if (Crypto().CipherInit_ex2(ctx.get(), cipher, k, v, encrypt ? 1 : 0, nullptr) != 1)
        throw CipherError("cannot set up the AES cipher");
    std::vector<uint8_t> out(in.size() + kBlock);
    int n = 0, tail = 0;
    if (Crypto().CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1)
        throw CipherError(encrypt ? "AES encryption failed" : "AES decryption failed");
    if (Crypto().CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
        throw CipherError(encrypt ? "AES encryption failed"
                                  : "the cipher text does not decrypt (wrong padding: a wrong key or a damaged text)");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

std::span<const uint8_t> BytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::vector<uint8_t> AesEncrypt(BlockMode mode, std::string_view key, std::string_view iv,
                                std::span<const uint8_t> plain) {
    return Run(true, mode, key, iv, plain);
}

std::vector<uint8_t> AesDecrypt(BlockMode mode, std::string_view key, std::string_view iv,
                                std::span<const uint8_t> cipher) {
    return Run(false, mode, key, iv, cipher);
}

std::string EncryptText(BlockMode mode, std::string_view text, std::string_view key, std::string_view iv) {
    const std::string k = engine::SanitizeUtf8(key);
    const std::string v = engine::SanitizeUtf8(iv);
    if (engine::IsValidUtf8(text)) return vell::base64::Encode(AesEncrypt(mode, k, v, BytesOf(text)));
    return vell::base64::Encode(AesEncrypt(mode, k, v, BytesOf(engine::SanitizeUtf8(text))));
}

std::string DecryptText(BlockMode mode, std::string_view base64, std::string_view key, std::string_view iv) {
    auto bytes = vell::base64::Decode(base64);
    if (!bytes) throw CipherError("the cipher text is not Base64");
    const std::vector<uint8_t> plain =
        AesDecrypt(mode, engine::SanitizeUtf8(key), engine::SanitizeUtf8(iv), *bytes);
    return engine::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

}  // namespace Ferrox::Core
