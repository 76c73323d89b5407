#include "util/CryptoLibrary.h"

#include <stdexcept>

#include "engine/SharedLibrary.h"

namespace vell {

namespace {

void Resolve(engine::SharedLibrary& lib, CryptoLibrary& a) {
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
}

const engine::LibraryTable<CryptoLibrary>& Library() {
    return engine::OpenOnce<CryptoLibrary>("libcrypto", {"libcrypto.so.3"}, Resolve);
}

}  // namespace

const CryptoLibrary& CryptoLibrary::Get() {
    const auto& table = Library();
    if (!table.ok) throw std::runtime_error(table.error);
    return table.api;
}

}  // namespace vell
