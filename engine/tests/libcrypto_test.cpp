/*
 * Checks that OpenSSL's libcrypto is mapped on first use and that the functions reached through it
 * work. The process's own memory map shows whether the library is present, before and after
 * libcrypto::functions() is called. The wrappers are then tried one by one, and a SHA-256 digest
 * is computed through the function table.
 */
#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/libcrypto.h"

namespace kelto {
namespace {

bool libcryptoMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so");
}

// Nothing links OpenSSL's library: it is mapped with the first call that
// needs it, and each wrapper calls the function it names.
TEST(LibCrypto, OpensOnFirstUseAndServesItsFunctions) {
    // Another test in the same process may have opened the library already, so its absence is
    // checked only while it is still unopened.
    if (!libcrypto::opened()) {
        EXPECT_FALSE(libcryptoMapped()) << "mapped before the first call";
    }
    const libcrypto::Functions* functions = libcrypto::functions();
    ASSERT_NE(functions, nullptr);
    EXPECT_TRUE(libcrypto::opened());
    EXPECT_TRUE(libcryptoMapped());
    EXPECT_EQ(libcrypto::functions(), functions) << "opened once";

    std::array<unsigned char, 64> first{}, second{};
    ASSERT_TRUE(libcrypto::randomBytes(first.data(), first.size()));
    ASSERT_TRUE(libcrypto::randomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    // Asking for zero bytes succeeds, even with a null pointer.
    EXPECT_TRUE(libcrypto::randomBytes(nullptr, 0));

    const struct {
        const char* a;
        const char* b;
        bool equal;
    } comparisons[] = {
        {"secret", "secret", true}, {"secret", "secreT", false}, {"Secret", "secret", false}, {"", "", true}};
    // Only the length of a is passed, so both strings of a row must be equally long.
    for (const auto& c : comparisons)
        EXPECT_EQ(libcrypto::equalInConstantTime(c.a, c.b, std::strlen(c.a)), c.equal) << c.a << " / " << c.b;

    QByteArray secret("token bytes");
    libcrypto::cleanse(secret.data(), size_t(secret.size()));
    EXPECT_EQ(secret, QByteArray(11, '\0'));

    // SHA-256 of "abc", the standard's own example.
    EVP_MD_CTX* context = functions->EVP_MD_CTX_new();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(functions->EVP_DigestInit_ex(context, functions->EVP_sha256(), nullptr), 1);
    ASSERT_EQ(functions->EVP_DigestUpdate(context, "abc", 3), 1);
    // The buffer fits the largest digest OpenSSL has; the final call sets length to the 32 bytes
    // used here, and only those are turned into hex.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(functions->EVP_DigestFinal_ex(context, digest, &length), 1);
    functions->EVP_MD_CTX_free(context);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace kelto
