// The generated bundle of one Jorv app instance and the runner inside it.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/atomic_write.h"
#include "engine/json_read.h"
#include "engine/text.h"
#include "host/kelto_jorv_remote_app.h"

namespace kelto {

namespace {

// Names the file under Contents/MacOS and is also written as CFBundleExecutable, so the two stay
// equal.
constexpr const char* kExecutableName = "JORVApplication";
constexpr const char* kDefaultTitle = "JORV 应用";
// Counted in graphemes, so an emoji built from several code points counts once and is not cut
// apart.
constexpr qsizetype kMaxTitleCharacters = 120;

// The native runner draws a Jorv document; it is chosen by the package's
// application document.
bool wantsNativeRunner(const Json& arguments) {
    // A missing or wrongly typed level means the other runner, not an error. Only the presence of
    // the asset's key counts; its value is not looked at.
    const auto package = arguments.find("package");
    if (package == arguments.end() || !package->is_object()) return false;
    const auto assets = package->find("assets");
    return assets != package->end() && assets->is_object() && !assets->empty() &&
           assets->contains("assets/jorv.application.json");
}

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // The regular-file test matters because folders usually carry the execute bit too. stat()
    // follows links, so a link to a program passes.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

// Creates `folder` and its missing parents with mode 0700; existing folders
// keep theirs.
void makeFolders(const QString& folder) {
    // For "/a/b" the parts are "", "a" and "b", which gives the paths "", "/a" and "/a/b". The
    // empty one is skipped.
    QString path;
    const QStringList parts = folder.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) path += QLatin1Char('/');
        path += parts[i];
        if (path.isEmpty()) continue;
        const QByteArray native = QFile::encodeName(path);
        // Creates first and asks afterwards, so a folder that another process makes at the same
        // moment is accepted.
        if (::mkdir(native.constData(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        // A plain file in the way also gives EEXIST, but it fails the folder test and is thrown.
        // err keeps the mkdir() error, which stat() could overwrite.
        if (err == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throw FileSystemError::fromErrno(QStringLiteral("Creation of directory failed"), path, err);
    }
}

// XML 1.0 text: escaped, and the characters it cannot hold (controls, lone
// surrogates, U+FFFE, U+FFFF) replaced by U+FFFD.
QString xmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        // A valid pair is copied whole and the low half skipped. A surrogate without its partner
        // falls through to the last branch, since the ranges below leave out D800 to DFFF.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out += c;
            out += s[++i];
            continue;
        }
        // Each input character is looked at once, so an ampersand added by an escape is not
        // escaped again. Quotes stay as they are, which is enough for element text but not for
        // attributes.
        if (u == '&') {
            out += QLatin1String("&amp;");
        } else if (u == '<') {
            out += QLatin1String("&lt;");
        } else if (u == '>') {
            out += QLatin1String("&gt;");
        } else if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD)) {
            out += c;
        } else {
            out += QChar(0xFFFD);
        }
    }
    return out;
}

QByteArray propertyList(const QString& identifier, const QString& title) {
    QString body;
    auto string = [&](const char* key, const QString& value) {
        // One arg() call fills both places in a single pass, so a title that contains "%2" stays
        // as written. Values are escaped here; keys are literals and are not.
        body += QStringLiteral("\t<key>%1</key>\n\t<string>%2</string>\n").arg(QLatin1String(key), xmlText(value));
    };
    auto boolean = [&](const char* key, bool value) {
        body += QStringLiteral("\t<key>%1</key>\n\t<%2/>\n")
                    .arg(QLatin1String(key), value ? QLatin1String("true") : QLatin1String("false"));
    };
    string("CFBundleExecutable", QString::fromLatin1(kExecutableName));
    string("CFBundleIdentifier", identifier);
    string("CFBundleName", title);
    string("CFBundleDisplayName", title);
    string("CFBundlePackageType", QStringLiteral("APPL"));
    string("CFBundleVersion", QStringLiteral("1"));
    boolean("FLTEnableImpeller", false);
    boolean("LSUIElement", false);
    boolean("NSHighResolutionCapable", true);
    string("LSMinimumSystemVersion", QStringLiteral("14.0"));
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n") +
           body.toUtf8() + QByteArrayLiteral("</dict>\n</plist>\n");
}

// Gives no value for a missing path and also for one that is not a link.
std::optional<QString> linkTarget(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink() adds no terminating zero, so its count sets the length.
    return QFile::decodeName(buffer.left(n));
}

// Leaves a link with the right target alone and replaces one with another target. Targets are
// compared as text, so two spellings of one folder count as different.
void linkFrameworks(const QString& link, const QString& frameworks) {
    const QByteArray native = QFile::encodeName(link);
    if (const auto current = linkTarget(link)) {
        if (*current == frameworks) return;
        if (::unlink(native.constData()) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Cannot delete link"), link, errno);
        }
    }
    // symlink() does not overwrite, which is why an old link is removed first. A real file or
    // folder at this place is not removed: the call fails and the error is thrown.
    if (::symlink(QFile::encodeName(frameworks).constData(), native.constData()) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot create link"), link, errno);
    }
}

void writeAtomically(const QString& path, const QByteArray& bytes, int mode) {
    AtomicWriteOptions options;
    options.temporaryPath = uniqueTemporarySiblingPath(path);
    options.mode = mode;
    // O_EXCL creation applies the umask; the mode is the one asked for.
    options.withDescriptor = [mode](int fd) {
        if (::fchmod(fd, mode_t(mode)) != 0) throw FileSystemError::fromErrno(QStringLiteral("chmod"), {}, errno);
    };
    writeFileAtomically(path, bytes, options);
}

}  // namespace

JorvAppRunnerError::JorvAppRunnerError(int code, QString description)
    : Failure(QString::fromLatin1(kDomain), std::move(description)), m_errorCode(code) {}

// finish() passes on the text of this one when a launch is still waiting. launcher() throws the
// other two.
JorvAppRunnerError JorvAppRunnerError::notStarted() { return {1, QStringLiteral("独立应用进程没有完成启动")}; }
JorvAppRunnerError JorvAppRunnerError::noRunner() { return {2, QStringLiteral("安装包缺少独立应用运行器")}; }
JorvAppRunnerError JorvAppRunnerError::noFrameworks() { return {3, QStringLiteral("安装包缺少 Flutter 应用运行资源")}; }

KeltoJorvRemoteApp::Folders KeltoJorvRemoteApp::Folders::system() {
    const QString bin = QCoreApplication::applicationDirPath();
    Folders folders;
    // cleanPath() resolves ".." by text alone: /opt/kelto/bin becomes /opt/kelto/Resources and
    // /opt/kelto/lib. The application object must exist before this is called, as Qt needs it to
    // know the folder.
    folders.resources = QDir::cleanPath(bin + QStringLiteral("/../Resources"));
    folders.frameworks = QDir::cleanPath(bin + QStringLiteral("/../lib"));
    folders.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    folders.bundleIdentifier = QStringLiteral(KELTO_BUNDLE_IDENTIFIER);
    return folders;
}

QString KeltoJorvRemoteApp::bundleName(const QString& instanceId) {
    const QByteArray digest = QCryptographicHash::hash(instanceId.toUtf8(), QCryptographicHash::Sha256);
    // 16 of the 32 digest bytes give 32 hex digits. The same id always gives the same name, so a
    // later launch finds its bundle again, and a slash or ".." in an id cannot reach the path.
    return QString::fromLatin1(digest.left(16).toHex());
}

QString KeltoJorvRemoteApp::launcher(const Json& arguments, const Folders& folders) {
    const bool native = wantsNativeRunner(arguments);
    if (folders.resources.isEmpty() || !QFileInfo(folders.resources).isDir()) throw JorvAppRunnerError::noRunner();
    const QString source = folders.resources + QStringLiteral("/KeltoRuntime/bin/") +
                           (native ? QStringLiteral("kelto-jorv-flutter-app") : QStringLiteral("kelto-jorv-app"));
    const auto instanceId = jsonread::optString(arguments, "instanceId");
    // Checked before any folder is made, so a missing runner or instance id leaves nothing new on
    // disk.
    if (!isExecutableFile(source) || !instanceId) throw JorvAppRunnerError::noRunner();

    const QString name = bundleName(*instanceId);
    const QString bundleId =
        folders.bundleIdentifier.isEmpty() ? QStringLiteral(KELTO_BUNDLE_IDENTIFIER) : folders.bundleIdentifier;
    // With support folder /s and identifier x.y the bundle is /s/x.y/JORVApplications/, then the
    // 32 digits and ".app".
    const QString bundle = folders.applicationSupport + QLatin1Char('/') + bundleId +
                           QStringLiteral("/JORVApplications/") + name + QStringLiteral(".app");
    const QString contents = bundle + QStringLiteral("/Contents");
    QString executable = contents + QStringLiteral("/MacOS/") + QLatin1String(kExecutableName);
    makeFolders(contents + QStringLiteral("/MacOS"));

    if (native) {
        const QString frameworks = folders.frameworks;
        // Both libraries must be present before the link is touched. The other runner skips this
        // block, so a link from an earlier native launch stays in the bundle.
        if (frameworks.isEmpty() || !QFileInfo(frameworks).isDir() ||
            !QFileInfo::exists(frameworks + QStringLiteral("/libApp.so")) ||
            !QFileInfo::exists(frameworks + QStringLiteral("/libKeltoEngine.so"))) {
            throw JorvAppRunnerError::noFrameworks();
        }
        linkFrameworks(contents + QStringLiteral("/Frameworks"), frameworks);
    }

    // The copy is compared byte for byte with the installed runner. An updated runner thus reaches
    // an old bundle at its next launch, and an equal copy is not rewritten.
    const QByteArray program = readWholeFile(source);
    std::optional<QByteArray> existing;
    try {
        existing = readWholeFile(executable);
    } catch (const FileSystemError&) {
        // Absent or unreadable: written anew.
    }
    if (!existing || *existing != program) writeAtomically(executable, program, 0700);
    // Needed for the copy that was kept as well: its content may match while its execute bit is
    // gone.
    if (::chmod(QFile::encodeName(executable).constData(), 0700) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot set permissions"), executable, errno);
    }

    const auto given = jsonread::optString(arguments, "title");
    const QString title = text::cutGraphemes(given.value_or(QString::fromUtf8(kDefaultTitle)), kMaxTitleCharacters);
    // Written on every launch, unlike the program, so a changed title takes effect. The name at
    // the end of the identifier keeps the instances apart.
    writeAtomically(contents + QStringLiteral("/Info.plist"),
                    propertyList(bundleId + QStringLiteral(".jorv.app.") + name, title), 0600);
    return executable;
}

}  // namespace kelto
