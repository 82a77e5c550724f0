#pragma once

// OpenSSL's libcrypto, opened the first time something needs it. Linked, it
// was mapped, relocated and set up at every start (about 4 ms before the
// first frame) for work that comes later: tokens, digests, signatures.
// Only declarations come from OpenSSL's headers; nothing links the library.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstddef>

namespace kelto::libcrypto {

// The functions Kelto calls, resolved from the library when first asked for.
struct Functions {
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
    decltype(&::CRYPTO_memcmp) CRYPTO_memcmp = nullptr;
    decltype(&::OPENSSL_cleanse) OPENSSL_cleanse = nullptr;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
    decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
};

// Opens the library once, from any thread. Null, with one diagnostic, when
// it or one of the functions cannot be found; later calls answer the same.
const Functions* functions();
// Whether functions() has opened it (tests of start-up).
bool opened();

// `count` bytes from OpenSSL's cryptographically secure generator; false
// when it fails or the library is missing (nothing is then written).
bool randomBytes(void* out, std::size_t count);
// Compares in time that does not depend on where the bytes differ; false
// when the library is missing.
bool equalInConstantTime(const void* a, const void* b, std::size_t count);
// Overwrites in a way the compiler cannot drop.
void cleanse(void* data, std::size_t count);

}  // namespace kelto::libcrypto
