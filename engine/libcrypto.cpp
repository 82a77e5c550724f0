/*
 * Loads libcrypto at run time and offers random bytes, constant-time comparison and memory wiping
 * through its functions. The first call to functions() opens the library and resolves the symbols;
 * the outcome, good or bad, holds for the rest of the process. The helpers call functions()
 * themselves, so no set-up call is needed. Without a complete table the first two return false,
 * and wiping uses a plain loop instead.
 */
#include "engine/libcrypto.h"

#include <QLibrary>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "engine/diagnostics.h"

namespace kelto::libcrypto {
namespace {

// `opened` is atomic because opened() reads it without passing through call_once. `functions` and
// `complete` are read only after call_once returns, which orders those reads after the writes.
struct Loaded {
    std::once_flag once;
    std::atomic<bool> opened{false};
    // Kept for the process: what it hands out may be used until exit.
    std::unique_ptr<QLibrary> library;
    Functions functions;
    bool complete = false;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

template <typename Pointer>
bool take(QLibrary& library, const char* name, Pointer& into) {
    into = reinterpret_cast<Pointer>(library.resolve(name));
    return into != nullptr;
}

void open(Loaded& state) {
    // Its destructor leaves the library loaded.
    state.library = std::make_unique<QLibrary>(QStringLiteral("crypto"), 3);
    QLibrary* library = state.library.get();
    if (!library->load()) {
        diagnostic(QStringLiteral("libcrypto unavailable: ") + library->errorString());
        return;
    }
    state.opened = true;
    Functions& f = state.functions;
    // The chain stops at the first missing symbol, leaving later entries unresolved, so the table
    // may be handed out only when `complete` is set.
    const bool all =
        take(*library, "RAND_bytes", f.RAND_bytes) && take(*library, "CRYPTO_memcmp", f.CRYPTO_memcmp) &&
        take(*library, "OPENSSL_cleanse", f.OPENSSL_cleanse) && take(*library, "EVP_MD_CTX_new", f.EVP_MD_CTX_new) &&
        take(*library, "EVP_MD_CTX_free", f.EVP_MD_CTX_free) && take(*library, "EVP_sha256", f.EVP_sha256) &&
        take(*library, "EVP_DigestInit_ex", f.EVP_DigestInit_ex) &&
        take(*library, "EVP_DigestUpdate", f.EVP_DigestUpdate) &&
        take(*library, "EVP_DigestFinal_ex", f.EVP_DigestFinal_ex) &&
        take(*library, "EVP_PKEY_new_raw_public_key", f.EVP_PKEY_new_raw_public_key) &&
        take(*library, "EVP_PKEY_free", f.EVP_PKEY_free) &&
        take(*library, "EVP_DigestVerifyInit", f.EVP_DigestVerifyInit) &&
        take(*library, "EVP_DigestVerify", f.EVP_DigestVerify);
    if (!all) {
        diagnostic(QStringLiteral("libcrypto unavailable: ") + library->errorString());
        return;
    }
    state.complete = true;
}

}  // namespace

const Functions* functions() {
    Loaded& state = loaded();
    std::call_once(state.once, [&state] { open(state); });
    return state.complete ? &state.functions : nullptr;
}

// Does not trigger loading, so it is false until functions() has run. It can be true while
// functions() gives nullptr, when the library loaded but lacks a symbol.
bool opened() { return loaded().opened; }

bool randomBytes(void* out, std::size_t count) {
    const Functions* f = functions();
    // RAND_bytes takes its count as an int, so a larger one is refused rather than narrowed.
    if (!f || count > std::size_t(std::numeric_limits<int>::max())) return false;
    return f->RAND_bytes(static_cast<unsigned char*>(out), int(count)) == 1;
}

// False means either different bytes or no library, so a failed load never passes as a match. Both
// buffers must hold `count` bytes.
bool equalInConstantTime(const void* a, const void* b, std::size_t count) {
    const Functions* f = functions();
    return f && f->CRYPTO_memcmp(a, b, count) == 0;
}

void cleanse(void* data, std::size_t count) {
    if (const Functions* f = functions()) {
        f->OPENSSL_cleanse(data, count);
        return;
    }
    // Without the library: a volatile store the compiler must keep.
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
}

}  // namespace kelto::libcrypto
