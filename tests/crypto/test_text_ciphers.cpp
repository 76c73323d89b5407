// The text ciphers and digests, checked against the openssl and iconv command lines on fixed
// vectors: both sides compute every expected value in the test run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/AES.h"
#include "crypto/Association.h"
#include "crypto/BlockCipher.h"
#include "crypto/LoginAES.h"
#include "crypto/Tools.h"
#include "support/Command.h"
#include "vell/BuildSettings.h"

using Ferrox::Core::AES;
using Ferrox::Core::CipherError;
using vell::LoginAES;
using vell::test::Hex;
using vell::test::RunCommand;

namespace {

const std::string kKey16 = "0123456789abcdef";
const std::string kKey24 = "0123456789abcdefABCDEFGH";
const std::string kKey32 = "Ab3dEf6hIj9lMn2pQr5tUv8xYz1B4D7F";

const std::vector<std::string> kTexts = {
    "",
    "hello",
    "0123456789abcdef",  // exactly one block: padding adds a whole block
    "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x9C\x93 \xC3\xBC \xF0\x9F\x98\x80",
    R"({"configId":"gem.60","rid":1234567890123,"packageId":22,"note":"a record of the length the account server sees, padded out with some more members","ts":1700000000})",
};

std::string OpensslEncrypt(const std::string& cipher, const std::string& key, const std::string& iv,
                           const std::string& text) {
    std::string cmd = "openssl enc -" + cipher + " -K " + Hex(key) + " -a -A";
    if (!iv.empty()) cmd += " -iv " + Hex(iv);
    return RunCommand(cmd, text);
}

std::string OpensslDecrypt(const std::string& cipher, const std::string& key, const std::string& iv,
                           const std::string& base64) {
    std::string cmd = "openssl enc -d -" + cipher + " -K " + Hex(key) + " -a -A";
    if (!iv.empty()) cmd += " -iv " + Hex(iv);
    return RunCommand(cmd, base64);
}

}  // namespace

TEST(TextCiphers, AesEcbMatchesOpensslForEveryKeySize) {
    const struct {
        const std::string& key;
        const char* cipher;
    } keys[] = {{kKey16, "aes-128-ecb"}, {kKey24, "aes-192-ecb"}, {kKey32, "aes-256-ecb"}};
    for (const auto& k : keys) {
        for (const std::string& text : kTexts) {
            const std::string ours = AES::Encrypt(text, k.key);
            EXPECT_EQ(ours, OpensslEncrypt(k.cipher, k.key, "", text)) << k.cipher << " " << text;
            EXPECT_EQ(OpensslDecrypt(k.cipher, k.key, "", ours), text);
            EXPECT_EQ(AES::Decrypt(ours, k.key), text);
        }
    }
}

TEST(TextCiphers, DefaultKeysAreTheBuildSettings) {
    const std::string text = kTexts.back();
    EXPECT_EQ(AES::Encrypt(text), OpensslEncrypt("aes-256-ecb", vell::build::AesDefaultKey, "", text));
    EXPECT_EQ(Ferrox::Association::Encrypt(text), AES::Encrypt(text));
    EXPECT_EQ(Ferrox::Association::Decrypt(AES::Encrypt(text)), text);
    EXPECT_EQ(Ferrox::Association::Encrypt(text, kKey16), AES::Encrypt(text, kKey16));
    EXPECT_EQ(Ferrox::Association::Decrypt(AES::Encrypt(text, kKey24), kKey24), text);

    const std::string login = vell::build::LoginAesKey;
    EXPECT_EQ(LoginAES::AESEncrypt(text), OpensslEncrypt("aes-128-cbc", login, login, text));
    EXPECT_EQ(LoginAES::AESDecrypt(LoginAES::AESEncrypt(text)), text);
}

TEST(TextCiphers, LoginAesIsCbcWithTheKeyAsVector) {
    for (const std::string& text : kTexts) {
        const std::string ours = LoginAES::Encrypt(text, kKey16);
        EXPECT_EQ(ours, OpensslEncrypt("aes-128-cbc", kKey16, kKey16, text)) << text;
        EXPECT_EQ(LoginAES::Decrypt(OpensslEncrypt("aes-128-cbc", kKey16, kKey16, text), kKey16), text);
    }
    // AES alone would take these; the vector cannot.
    EXPECT_THROW(LoginAES::Encrypt("x", kKey24), CipherError);
    EXPECT_THROW(LoginAES::Encrypt("x", kKey32), CipherError);
}

TEST(TextCiphers, ShapeOfTheCipherTexts) {
    EXPECT_EQ(AES::Encrypt("", kKey16).size(), 24u);
    EXPECT_EQ(AES::Encrypt("0123456789abcdef", kKey16).size(), 44u);
    // ECB: equal plain blocks give equal cipher blocks, and no vector makes texts differ.
    const std::string twice = AES::Encrypt("0123456789abcdef0123456789abcdef", kKey16);
    EXPECT_EQ(twice, AES::Encrypt("0123456789abcdef0123456789abcdef", kKey16));
    const std::string raw = RunCommand("base64 -d", twice);
    EXPECT_EQ(raw.substr(0, 16), raw.substr(16, 16));
}

TEST(TextCiphers, FailuresRaiseWithoutKeyBytes) {
    const std::string good = AES::Encrypt("secret record", kKey16);
    struct Case {
        const char* name;
        std::string text, key;
    } cases[] = {
        {"key of 15 bytes", good, kKey16.substr(0, 15)},
        {"key of 33 bytes", good, kKey32 + "x"},
        {"empty key", good, ""},
        {"not Base64", "not*base64!", kKey16},
        {"not whole blocks", "QUJD", kKey16},
        {"wrong key", good, "fedcba9876543210"},
        {"empty cipher text", "", kKey16},
    };
    for (const Case& c : cases) {
        try {
            AES::Decrypt(c.text, c.key);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CipherError& e) {
            const std::string what = e.what();
            if (!c.key.empty()) {
                EXPECT_EQ(what.find(c.key), std::string::npos) << c.name << ": " << what;
            }
            EXPECT_EQ(what.find(kKey16.substr(0, 8)), std::string::npos) << c.name << ": " << what;
        }
    }
    EXPECT_THROW(AES::Encrypt("x", "short"), CipherError);
}

TEST(TextCiphers, Base64OfCipherTextsMayCarryLineBreaks) {
    const std::string text = kTexts.back();
    std::string wrapped = RunCommand("openssl enc -aes-128-ecb -K " + Hex(kKey16) + " -a", text);  // 64-column lines
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    EXPECT_EQ(AES::Decrypt(wrapped, kKey16), text);
}

TEST(Md5Digest, MatchesOpensslInEveryForm) {
    const std::string hex = RunCommand("openssl dgst -md5 -r", "abc").substr(0, 32);
    EXPECT_EQ(Ferrox::Tools::Md5("abc"), hex);
    EXPECT_EQ(Ferrox::Tools::Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Ferrox::Tools::Md5("abc", "utf-8", false, true), "90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72");
    EXPECT_EQ(Ferrox::Tools::Md5("abc", "utf-8", true, true), "90-01-50-98-3c-d2-4f-b0-d6-96-3f-7d-28-e1-7f-72");
    EXPECT_EQ(Ferrox::Tools::Md5("abc", "utf-8", false), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5Digest, CharsetsMatchIconvAndFallBackToUtf8) {
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87 abc \xC3\xBC";  // 中文 abc ü
    auto md5Of = [&](const std::string& iconvName) {
        return RunCommand("iconv -f UTF-8 -t " + iconvName + " | openssl dgst -md5 -r", text).substr(0, 32);
    };
    const std::string utf8 = md5Of("UTF-8");
    struct Case {
        const char* charset;
        std::string expected;
    } cases[] = {
        {"gbk", md5Of("GBK")},
        {"GB18030", md5Of("GB18030")},
        {"utf-16", md5Of("UTF-16LE")},  // little-endian, no byte-order mark
        {"Unicode", md5Of("UTF-16LE")},
        {"UTF-16BE", md5Of("UTF-16BE")},
        {"utf-32", md5Of("UTF-32LE")},
        {"UTF8", utf8},
        {"no such charset", utf8},
        {"", utf8},
        {"us-ascii", utf8},    // cannot hold the Chinese letters
        {"iso-8859-1", utf8},  // nor can Latin-1
    };
    for (const Case& c : cases) EXPECT_EQ(Ferrox::Tools::Md5(text, c.charset), c.expected) << c.charset;
    EXPECT_EQ(Ferrox::Tools::Md5("caf\xC3\xA9", "iso-8859-1"),
              RunCommand("iconv -f UTF-8 -t ISO-8859-1 | openssl dgst -md5 -r", "caf\xC3\xA9").substr(0, 32));
}
