/*
 * Builds the driver settings in layers: the computed root and the build's release values first,
 * then the environment on top. Both layers pass through applyRelease, which checks each value
 * separately, so one refused or blank value leaves the layer beneath it in place and does not
 * affect the others. complete() then tells whether the release values are all present.
 */
#include "tools/kelto_driver_settings.h"

#include <QRegularExpression>
#include <QUrl>

#include "engine/diagnostics.h"
#include "engine/text.h"
#include "tools/kelto_tool_paths.h"

#ifndef KELTO_DRIVER_SOURCE
// A definition from the build takes precedence over these fallbacks. Each macro must expand to a
// plain string literal, because defaults() wraps it in QStringLiteral.
#define KELTO_DRIVER_SOURCE ""
#endif
#ifndef KELTO_DRIVER_ASSET_HOST
#define KELTO_DRIVER_ASSET_HOST ""
#endif
#ifndef KELTO_DRIVER_DIGEST
#define KELTO_DRIVER_DIGEST ""
#endif
#ifndef KELTO_DRIVER_PUBLISHER_KEY
#define KELTO_DRIVER_PUBLISHER_KEY ""
#endif

namespace kelto {

namespace {

// isSource demands this path ending, so a source for another release or archive name is refused
// until this constant changes too.
const char kSourceEnding[] = "/cua-driver-rs-v0.26.1/cua-driver-rs-0.26.1-darwin-universal.tar.gz";

bool isHex(const QString& value, qsizetype digits) {
    static const QRegularExpression pattern(QStringLiteral("[0-9a-f]*"));
    // The match is anchored only at its start, so the captured length shows whether it reached the
    // end. With a stray "G" at index 10 of 64 characters it captures 10, not 64, and the value
    // fails. Upper-case digits fail the same way.
    return value.size() == digits &&
           pattern.match(value, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                   .capturedLength() == digits;
}

bool isSource(const QString& value) {
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.path().endsWith(QLatin1String(kSourceEnding));
}

bool isHost(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("[a-z0-9.-]+"));
    // A failed match has captured length 0, which equals the size of an empty value, hence the
    // separate empty test. A colon is outside the set, so a host with a port is refused.
    return pattern.match(value, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                   .capturedLength() == value.size() &&
           !value.isEmpty();
}

// Applies a release value when its form is right; blank leaves the current one.
template <typename Check>
void apply(QString& target, const QString& value, const char* name, Check check) {
    const QString clean = text::trimmed(value);
    if (clean.isEmpty()) return;
    if (!check(clean)) {
        // Names the setting but leaves the refused value out of the message.
        diagnostic(QStringLiteral("driver setting %1 refused: not of the expected form").arg(QLatin1String(name)));
        return;
    }
    target = clean;
}

// fromHex skips characters that are not hexadecimal, so the text must have passed isHex first; 64
// digits then give 32 bytes.
QByteArray keyBytes(const QString& hex) { return hex.isEmpty() ? QByteArray() : QByteArray::fromHex(hex.toLatin1()); }

}  // namespace

QString KeltoDriverSettings::defaultRoot() {
    const auto support = toolpaths::applicationSupportFolder();
    if (!support) return {};
    return *support + QLatin1Char('/') + toolpaths::bundleIdentifier() + QStringLiteral("/Applications");
}

namespace {

// The release values of `s` overridden by these texts, each checked.
void applyRelease(KeltoDriverSettings& s, const QString& source, const QString& assetHost, const QString& digest,
                  const QString& publisherKey) {
    const auto hex64 = [](const QString& v) { return isHex(v, 64); };
    apply(s.source, source, "source", isSource);
    apply(s.assetHost, assetHost, "asset host", isHost);
    apply(s.digest, digest, "digest", hex64);
    // The key is checked as text in a scratch string because the field holds raw bytes. A refused
    // or blank key leaves the scratch empty and the earlier publisherKey untouched.
    QString key;
    apply(key, publisherKey, "publisher key", hex64);
    if (!key.isEmpty()) s.publisherKey = keyBytes(key);
}

}  // namespace

KeltoDriverSettings KeltoDriverSettings::defaults() {
    KeltoDriverSettings s;
    s.root = defaultRoot();
    applyRelease(s, QStringLiteral(KELTO_DRIVER_SOURCE), QStringLiteral(KELTO_DRIVER_ASSET_HOST),
                 QStringLiteral(KELTO_DRIVER_DIGEST), QStringLiteral(KELTO_DRIVER_PUBLISHER_KEY));
    return s;
}

KeltoDriverSettings KeltoDriverSettings::fromEnvironment() {
    KeltoDriverSettings s = defaults();
    const QString root = text::trimmed(qEnvironmentVariable("KELTO_DRIVER_ROOT"));
    if (!root.isEmpty()) {
        if (root.startsWith(QLatin1Char('/'))) {
            s.root = root;
        } else {
            diagnostic(QStringLiteral("driver setting root refused: not an absolute path"));
        }
    }
    // An unset variable reads as an empty string, which apply skips, so the build's value
    // survives.
    applyRelease(s, qEnvironmentVariable("KELTO_DRIVER_SOURCE"), qEnvironmentVariable("KELTO_DRIVER_ASSET_HOST"),
                 qEnvironmentVariable("KELTO_DRIVER_DIGEST"), qEnvironmentVariable("KELTO_DRIVER_PUBLISHER_KEY"));
    return s;
}

// The root is not considered, so this can be true while root is empty.
bool KeltoDriverSettings::complete() const {
    return !source.isEmpty() && !assetHost.isEmpty() && !digest.isEmpty() && publisherKey.size() == 32;
}

}  // namespace kelto
