#pragma once

// The code signature of an application bundle, of our own (Linux has none):
// "Contents/_CodeSignature/CodeResources" is JSON naming the bundle's
// identifier and every file with its SHA-256 ("files") and every link with
// its target ("links"); "CodeResources.sig" beside it holds the Base64 of
// its Ed25519 signature by the publisher.

#include <QByteArray>
#include <QString>

namespace kelto::bundlesignature {

// Whether the bundle at `bundle` is signed by `publisherKey` (32 raw bytes)
// for `identifier`, and lists every file and link it holds, each unchanged:
// none missing or extra, no link that leads out of the bundle, nothing but
// folders, regular files and links. An empty key trusts nothing.
[[nodiscard]] bool verify(const QString& bundle, const QByteArray& publisherKey, const QString& identifier);

}  // namespace kelto::bundlesignature
