// Makes and signs stand-in bundles of the outside driver, as its publisher
// would, with a test key of the build tree:
//   kelto-driver-bundle keygen <private.pem> <public.hex>
//   kelto-driver-bundle make --key <pem> --executable <file> --out <folder>
//       --version <v> [--identifier <id>] [--plist-identifier <id>]
//       [--executable-name <name>]          → <folder>/CuaDriver.app, signed
//   kelto-driver-bundle sign --key <pem> [--identifier <id>] <bundle>
// The signature: Contents/_CodeSignature/CodeResources (JSON: "identifier",
// "files": path → SHA-256, "links": path → link text) and CodeResources.sig
// beside it (Base64 of its Ed25519 signature).

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// Creates Ed25519 test keys, lays out an application bundle and signs bundles, one command per
// run. make writes the plist, the executable and a readme and then calls sign, which can also be
// run alone on an existing bundle. sign hashes the files it finds into a manifest and signs the
// manifest's bytes, so a file changed later needs a new signature. The commands return the exit
// status: 0, or the 1 that fail gives after printing its message.
const char kManifest[] = "Contents/_CodeSignature/CodeResources";
const char kSignature[] = "Contents/_CodeSignature/CodeResources.sig";

int fail(const QString& text) {
    std::fprintf(stderr, "kelto-driver-bundle: %s\n", qPrintable(text));
    return 1;
}

// Replaces an existing file. A short write counts as failure, just like a file that cannot be
// opened.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int keygen(const QString& privatePath, const QString& publicPath) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    // OpenSSL reports success here as 1 and failure as 0 or a negative number, so the test is
    // against 1 and not for zero.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
        return fail("key generation failed");
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> owned(key, EVP_PKEY_free);
    // A raw Ed25519 public key is 32 bytes, so the public file holds 64 hex digits and a newline.
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1) return fail("no public key");
    FILE* out = std::fopen(QFile::encodeName(privatePath).constData(), "w");
    if (!out) return fail("cannot write " + privatePath);
    // No cipher is passed, so the PEM carries no passphrase and sign can load it without
    // prompting.
    const bool written = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(out);
    if (!written) return fail("cannot write " + privatePath);
    return writeAll(publicPath, QByteArray(reinterpret_cast<const char*>(raw), int(length)).toHex() + "\n")
               ? 0
               : fail("cannot write " + publicPath);
}

int sign(const QString& keyPath, const QString& bundle, const QString& identifier) {
    QJsonObject files;
    QJsonObject links;
    const QDir root(bundle);
    // Hidden takes in dot files, and System takes in links whose target does not exist. Linked
    // folders are not entered, as FollowSymlinks is not given.
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = root.relativeFilePath(path);
        // The manifest cannot contain its own hash, and the signature is made after it. Skipping
        // both also lets a bundle be signed again without picking up the old pair.
        if (relative == QLatin1String(kManifest) || relative == QLatin1String(kSignature)) continue;
        // Links must be tested first, because isFile() follows a link and would hash its target.
        // Folders match neither branch and get no entry.
        if (info.isSymLink()) {
            char target[4096];
            // readlink() adds no terminating zero, so the length has to come from its result.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            links[relative] = QString::fromUtf8(target, int(n));
        } else if (info.isFile()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return fail("cannot read " + path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            files[relative] = QString::fromLatin1(hash.result().toHex());
        }
    }
    QJsonObject manifest{{"identifier", identifier}, {"files", files}};
    if (!links.isEmpty()) manifest["links"] = links;
    // These exact bytes are both signed and written out, so the manifest must not be serialized a
    // second time in another form. QJsonObject keeps its keys sorted, so the order in which the
    // folder is walked does not matter.
    const QByteArray text = QJsonDocument(manifest).toJson(QJsonDocument::Compact);

    FILE* in = std::fopen(QFile::encodeName(keyPath).constData(), "r");
    if (!in) return fail("cannot read " + keyPath);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr),
                                                       EVP_PKEY_free);
    std::fclose(in);
    if (!key) return fail("not a private key: " + keyPath);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 does its own hashing, so the digest is null, and OpenSSL offers it only through the
    // one-shot EVP_DigestSign, not through updates. The signature is 64 bytes, or 88 Base64
    // characters.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(text.constData()),
                       size_t(text.size())) != 1) {
        return fail("signing failed");
    }
    QDir().mkpath(bundle + "/Contents/_CodeSignature");
    if (!writeAll(bundle + '/' + kManifest, text)) return fail("cannot write the manifest");
    const QByteArray sig = QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64() + "\n";
    return writeAll(bundle + '/' + kSignature, sig) ? 0 : fail("cannot write the signature");
}

// The three values go into a single arg() call, which replaces them in one pass; with chained
// calls, a "%2" inside the identifier would itself be replaced.
QString infoPlist(const QString& identifier, const QString& version, const QString& executable) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleExecutable</key>\n\t<string>%3</string>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>%1</string>\n"
               "\t<key>CFBundleName</key>\n\t<string>CuaDriver</string>\n"
               "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
               "\t<key>CFBundleShortVersionString</key>\n\t<string>%2</string>\n"
               "\t<key>LSMinimumSystemVersion</key>\n\t<string>14.0</string>\n"
               "\t<key>LSUIElement</key>\n\t<true/>\n"
               "</dict>\n</plist>\n")
        .arg(identifier, version, executable);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Handled before the options are read, since keygen takes two plain paths and would otherwise
    // stop at the missing --key.
    if (args.size() == 3 && args.at(0) == QLatin1String("keygen")) return keygen(args.at(1), args.at(2));
    if (args.isEmpty()) return fail("no command");
    const QString command = args.takeFirst();
    QMap<QString, QString> options{{"--identifier", "com.trycua.driver"}, {"--executable-name", "cua-driver"}};
    QStringList rest;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg.startsWith(QLatin1String("--"))) {
            if (args.isEmpty()) return fail("no value for " + arg);
            // An option takes whatever follows as its value, even another word starting with "--".
            // The last of repeated options wins, and unknown names are stored but never read.
            options[arg] = args.takeFirst();
        } else {
            rest << arg;
        }
    }
    if (!options.contains("--key")) return fail("no --key");
    if (command == QLatin1String("sign") && rest.size() == 1) {
        return sign(options["--key"], rest.first(), options["--identifier"]);
    }
    // Reached as well by an unknown command, or by sign without exactly one bundle, so those also
    // get this usage text.
    if (command != QLatin1String("make") || !rest.isEmpty() || !options.contains("--out") ||
        !options.contains("--executable") || !options.contains("--version")) {
        return fail("usage: make --key K --executable E --out DIR --version V");
    }
    const QString bundle = options["--out"] + "/CuaDriver.app";
    const QString name = options["--executable-name"];
    if (!QDir().mkpath(bundle + "/Contents/MacOS") || !QDir().mkpath(bundle + "/Contents/Resources")) {
        return fail("cannot make " + bundle);
    }
    // Lets the plist carry another identifier than the signed manifest, which uses --identifier.
    // Without the option the two agree.
    const QString plistIdentifier = options.value("--plist-identifier", options["--identifier"]);
    if (!writeAll(bundle + "/Contents/Info.plist", infoPlist(plistIdentifier, options["--version"], name).toUtf8())) {
        return fail("cannot write Info.plist");
    }
    const QString executable = bundle + "/Contents/MacOS/" + name;
    // QFile::copy() does not overwrite, so an executable from an earlier run has to go first.
    QFile::remove(executable);
    if (!QFile::copy(options["--executable"], executable)) return fail("cannot copy the executable");
    // The copy would otherwise keep the source file's permissions; this sets mode 0755 whatever
    // they were.
    QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    writeAll(bundle + "/Contents/Resources/README.txt",
             "Stand-in of the Cua driver " + options["--version"].toUtf8() + "\n");
    // Signing has to come last, because the manifest records the files as they are on disk at this
    // point.
    return sign(options["--key"], bundle, options["--identifier"]);
}
