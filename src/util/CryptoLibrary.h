#pragma once

// OpenSSL's libcrypto, opened on first use: loading it costs more than a game's whole start
// (about 2 ms), and most runs need a digest or a cipher only later, if at all. The functions
// the shell calls, resolved once; only OpenSSL's headers are used at build time.

#include <openssl/evp.h>

#include <string>

namespace vell {

struct CryptoLibrary {
    EVP_MD* (*MD_fetch)(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties);
    int (*Digest)(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                  ENGINE* impl);
    EVP_CIPHER* (*CIPHER_fetch)(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties);
    EVP_CIPHER_CTX* (*CIPHER_CTX_new)();
    void (*CIPHER_CTX_free)(EVP_CIPHER_CTX* ctx);
    int (*CipherInit_ex2)(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                          const unsigned char* iv, int enc, const OSSL_PARAM params[]);
    int (*CipherUpdate)(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
    int (*CipherFinal_ex)(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl);
    int (*EncodeBlock)(unsigned char* t, const unsigned char* f, int n);
    int (*DecodeBlock)(unsigned char* t, const unsigned char* f, int n);

    // The loaded library; throws std::runtime_error with the reason when it cannot be loaded.
    static const CryptoLibrary& Get();
};

}  // namespace vell
