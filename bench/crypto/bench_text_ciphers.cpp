// The account server's cipher against raw EVP on the same bytes, and the digest with a
// charset against raw MD5 (UTF-8) and against itself in UTF-8 (GBK).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>

#include "crypto/LoginAES.h"
#include "crypto/Tools.h"
#include "vell/BuildSettings.h"

namespace {

// A 200-byte JSON record, the size of an order request.
const std::string kRecord = [] {
    std::string s = R"({"configId":"gem.60","rid":1234567890123,"packageId":22,"note":")";
    while (s.size() < 198) s += 'x';
    return s + "\"}";
}();

// A signature text with Chinese letters, for the charset runs.
const std::string kSigned = [] {
    std::string s = "game_app_key=abcdefg_12345678&role_name=";
    while (s.size() < 180) s += "\xE5\x8B\x87\xE8\x80\x85";  // 勇者
    return s + "&server_code=7";
}();

void BM_LoginAesEncrypt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vell::LoginAES::AESEncrypt(kRecord));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(BM_LoginAesEncrypt);

// Baseline: AES-128-CBC straight through EVP, a fresh context per call as the cipher makes.
void BM_RawEvpCbc(benchmark::State& state) {
    const auto* key = reinterpret_cast<const unsigned char*>(vell::build::LoginAesKey);
    std::string out(kRecord.size() + 16, '\0');
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0, tail = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, key);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(kRecord.data()), static_cast<int>(kRecord.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(BM_RawEvpCbc);

void BM_Md5Utf8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Ferrox::Tools::Md5(kSigned));
}
BENCHMARK(BM_Md5Utf8);

// Baseline: the digest alone.
void BM_RawMd5(benchmark::State& state) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(kSigned.data(), kSigned.size(), d, &n, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_RawMd5);

void BM_Md5Gbk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Ferrox::Tools::Md5(kSigned, "gbk"));
}
BENCHMARK(BM_Md5Gbk);

}  // namespace

BENCHMARK_MAIN();
