#include "util/CryptoLibrary.h"

#include <stdexcept>

#include "engine/SharedLibrary.h"

namespace vell {

namespace {

struct Loaded {
    CryptoLibrary api{};
    bool ok = false;
    std::string error;
};

Loaded Load() {
    static engine::SharedLibrary lib("libcrypto", {"libcrypto.so.3"});
    Loaded l;
    CryptoLibrary& a = l.api;
    lib.Resolve("EVP_MD_fetch", a.MD_fetch);
    lib.Resolve("EVP_Digest", a.Digest);
    lib.Resolve("EVP_CIPHER_fetch", a.CIPHER_fetch);
    lib.Resolve("EVP_CIPHER_CTX_new", a.CIPHER_CTX_new);
    lib.Resolve("EVP_CIPHER_CTX_free", a.CIPHER_CTX_free);
    lib.Resolve("EVP_CipherInit_ex2", a.CipherInit_ex2);
    lib.Resolve("EVP_CipherUpdate", a.CipherUpdate);
    lib.Resolve("EVP_CipherFinal_ex", a.CipherFinal_ex);
    lib.Resolve("EVP_EncodeBlock", a.EncodeBlock);
    lib.Resolve("EVP_DecodeBlock", a.DecodeBlock);
    l.ok = lib.Ok();
    l.error = lib.Error();
    return l;
}

}  // namespace

const CryptoLibrary& CryptoLibrary::Get() {
    static const Loaded loaded = Load();
    if (!loaded.ok) throw std::runtime_error(loaded.error);
    return loaded.api;
}

}  // namespace vell
