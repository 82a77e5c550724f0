/*
 * Accepts a bundle only when a signed JSON manifest describes exactly what is on disk. The
 * manifest is read as raw bytes and its Ed25519 signature checked before anything parses it; then
 * the tree is walked and compared with the listing by count, name, digest and link text. Files are
 * opened relative to one descriptor for the bundle's root, which stays open throughout. A check
 * that fails, or a missing libcrypto, makes the answer false without saying which step it was.
 */
#include "tools/kelto_bundle_signature.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/json.h"
#include "engine/libcrypto.h"
#include "tools/kelto_descriptor.h"

namespace kelto::bundlesignature {

namespace {

const char kManifest[] = "Contents/_CodeSignature/CodeResources";
const char kSignature[] = "Contents/_CodeSignature/CodeResources.sig";
constexpr int kMaxDepth = 64;
constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxManifestBytes = qint64(16) * 1024 * 1024;

struct Contents {
    std::map<std::string, int> files;          // relative path → 0
    std::map<std::string, std::string> links;  // relative path → link text
};

// Walks the folder open at `dirFd`, refusing anything but folders, regular files and links.
bool walk(int dirFd, const std::string& prefix, int depth, Contents& out, int& entries) {
    // The root is depth 0, so folders at depth 64 are still read and one at depth 65 fails the
    // whole walk.
    if (depth > kMaxDepth) return false;
    // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
    // and the caller's dirFd stays usable.
    const int copy = ::dup(dirFd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    // A failed fdopendir does not take the descriptor over, so the duplicate has to be closed by
    // hand here.
    if (!dir) {
        ::close(copy);
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The counter is shared through the whole recursion and includes folders, so the limit
        // holds for the entire tree and not for each folder.
        if (++entries > kMaxEntries) return false;
        std::string relative = prefix;
        if (!relative.empty()) relative += '/';
        relative += name;
        struct stat st {};
        // Links are reported as links here instead of as whatever they point to; without the flag
        // the S_ISLNK branch could not be reached.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was exchanged for a link
            // or a file since fstatat looked at it.
            const KeltoDescriptor child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0 || !walk(child.get(), relative, depth + 1, out, entries)) return false;
        } else if (S_ISREG(st.st_mode)) {
            // Only the name matters at this point; verify computes the digests once the counts
            // agree.
            out.files[relative] = 0;
        } else if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(dirFd, name.c_str(), target, sizeof target);
            // readlinkat cuts a long text silently and adds no terminator, so a result that fills
            // the buffer may be incomplete and is refused.
            if (n <= 0 || size_t(n) >= sizeof target) return false;
            out.links[relative] = std::string(target, size_t(n));
        } else {
            return false;
        }
    }
    return true;
}

// The SHA-256 (lower-case hex) of the regular file `relative` under the bundle.
std::optional<std::string> digestOf(int bundleFd, const std::string& relative, qint64 maxBytes = -1,
                                    QByteArray* contents = nullptr) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The type is then checked on the opened
    // descriptor, so the file examined is the one that is read.
    const KeltoDescriptor file(::openat(bundleFd, relative.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // A negative maxBytes means no limit. This check spares reading a file that is plainly too
    // large; the one in the loop catches a file that grows while it is read.
    if (maxBytes >= 0 && st.st_size > maxBytes) return std::nullopt;
    const libcrypto::Functions* crypto = libcrypto::functions();
    if (!crypto) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(crypto->EVP_MD_CTX_new(), crypto->EVP_MD_CTX_free);
    if (!context || crypto->EVP_DigestInit_ex(context.get(), crypto->EVP_sha256(), nullptr) != 1) return std::nullopt;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (crypto->EVP_DigestUpdate(context.get(), buffer, size_t(n)) != 1) return std::nullopt;
        // The caller receives the same bytes that were hashed, from the same read.
        if (contents) {
            contents->append(buffer, n);
            if (maxBytes >= 0 && contents->size() > maxBytes) return std::nullopt;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toStdString();
}

// The sizes are those of a raw Ed25519 key and signature. An empty key or an undecodable signature
// ends here, before libcrypto is asked for.
bool signatureHolds(const QByteArray& manifest, const QByteArray& signature, const QByteArray& key) {
    if (key.size() != 32 || signature.size() != 64) return false;
    const libcrypto::Functions* crypto = libcrypto::functions();
    if (!crypto) return false;
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> publicKey(
        crypto->EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())),
        crypto->EVP_PKEY_free);
    if (!publicKey) return false;
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(crypto->EVP_MD_CTX_new(), crypto->EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; that is also why the manifest is
    // handed over whole in one call below.
    if (!context || crypto->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Compared with 1 exactly, since EVP_DigestVerify can return a negative value on errors, which
    // would count as true.
    return crypto->EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
               reinterpret_cast<const unsigned char*>(manifest.constData()), size_t(manifest.size())) == 1;
}

// Whether the link at `relative` (its text `target`) resolves inside the bundle.
bool linkStaysInside(const QByteArray& bundleReal, const QString& bundle, const std::string& relative) {
    char resolved[PATH_MAX];
    const QByteArray path = QFile::encodeName(bundle) + '/' + QByteArray::fromStdString(relative);
    // realpath needs the target to exist, so a dangling link is refused as well.
    if (!::realpath(path.constData(), resolved)) return false;
    const QByteArray real(resolved);
    // The slash matters: with a bundle at /apps/A, the path /apps/AB/x begins with the same
    // characters but lies outside.
    return real == bundleReal || real.startsWith(bundleReal + '/');
}

}  // namespace

bool verify(const QString& bundle, const QByteArray& publisherKey, const QString& identifier) {
    if (publisherKey.size() != 32) return false;
    const QByteArray native = QFile::encodeName(bundle);
    char realBuffer[PATH_MAX];
    if (!::realpath(native.constData(), realBuffer)) return false;
    const QByteArray bundleReal(realBuffer);
    // O_NOFOLLOW refuses a bundle path whose last part is itself a link.
    const KeltoDescriptor root(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) return false;

    QByteArray manifest;
    // The digest is not used here; the call serves to read the manifest with the type and size
    // checks applied.
    if (!digestOf(root.get(), kManifest, kMaxManifestBytes, &manifest)) return false;
    QByteArray signatureText;
    if (!digestOf(root.get(), kSignature, 4096, &signatureText)) return false;
    // Trimming allows a newline after the text. Any other stray character makes the decoding give
    // an empty array, which signatureHolds rejects by its size.
    const QByteArray signature =
        QByteArray::fromBase64(signatureText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // This has to come before parseJson, so that only bytes signed by the publisher reach the
    // parser.
    if (!signatureHolds(manifest, signature, publisherKey)) return false;

    Json listing;
    try {
        listing = parseJson(manifest);
    } catch (const JsonFormatError&) {
        return false;
    }
    // A missing identifier reads as null, which equals no string, so the manifest must name this
    // very bundle.
    if (!listing.is_object() || listing.value("identifier", Json()) != Json(qStringToJson(identifier))) return false;
    // "files" is required, as its null default fails the object test below. "links" may be left
    // out and then means that there are none.
    const Json files = listing.value("files", Json());
    const Json links = listing.value("links", Json::object());
    if (!files.is_object() || !links.is_object()) return false;

    Contents contents;
    int entries = 0;
    if (!walk(root.get(), {}, 0, contents, entries)) return false;
    // The manifest can't hold its own digest or that of its signature, so both are taken out
    // before the counts are compared.
    contents.files.erase(kManifest);
    contents.files.erase(kSignature);
    // With equal counts, finding each item on disk in the listing proves the two sets equal.
    // Without this, a listed file missing from disk would go unnoticed, as the loops only visit
    // what exists.
    if (contents.files.size() != files.size() || contents.links.size() != links.size()) return false;
    for (const auto& [relative, unused] : contents.files) {
        (void)unused;
        const auto listed = files.find(relative);
        if (listed == files.end() || !listed->is_string()) return false;
        const auto digest = digestOf(root.get(), relative);
        // The comparison is exact, so the manifest has to give its digests in lower-case hex.
        if (!digest || *digest != listed->get_ref<const std::string&>()) return false;
    }
    for (const auto& [relative, target] : contents.links) {
        const auto listed = links.find(relative);
        if (listed == links.end() || !listed->is_string() || listed->get_ref<const std::string&>() != target) {
            return false;
        }
        // A signed link text is not enough, since where it leads depends on what is on disk.
        if (!linkStaysInside(bundleReal, bundle, relative)) return false;
    }
    return true;
}

}  // namespace kelto::bundlesignature
