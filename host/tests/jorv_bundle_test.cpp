// The generated bundle of a Jorv app instance: where it is, what it holds,
// and what it refuses.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "host/kelto_jorv_remote_app.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"

namespace kelto {
namespace {

// Drives KeltoJorvRemoteApp::launcher against a throwaway folder layout and checks the application
// bundle it leaves on disk. A test builds launch arguments here, hands them to the fixture's
// launch(), and judges the result from the returned executable path: the runner's bytes, the
// Info.plist one folder up, and the Frameworks link beside it. Launches inside one test share the
// same folders, so a second launch meets the bundle of the first; that is how reuse and
// replacement are told apart. Refusals are read from the exception instead of the disk.
Json launchArguments(const Json& title = "日历", const Json& package = Json::object()) {
    Json arguments = Json::object();
    arguments["windowId"] = 1000000;
    arguments["sessionId"] = "s";
    arguments["instanceId"] = "demo";
    arguments["package"] = package;
    if (!title.is_null()) arguments["title"] = title;
    return arguments;
}

// The asset key decides here, not its content: with assets/jorv.application.json in an assets
// object the launcher picks kelto-jorv-flutter-app, while the same shape holding only another key
// gets the web runner.
Json flutterPackage() {
    Json assets = Json::object();
    assets["assets/jorv.application.json"] = "{}";
    Json package = Json::object();
    package["assets"] = assets;
    return package;
}

// The property list's top-level dictionary as key → value text ("true"/"false" for booleans).
std::vector<std::pair<QString, QString>> readPropertyList(const QString& path) {
    // A vector rather than a map, so that the order of the keys and any repeated key stay visible
    // to the comparison.
    std::vector<std::pair<QString, QString>> entries;
    QFile file(path);
    // An unreadable file gives an empty list, which plistValue() then turns into "<missing>".
    if (!file.open(QIODevice::ReadOnly)) return entries;
    QXmlStreamReader xml(&file);
    QString key;
    // Counts the open elements: plist is 1, its dict 2, and the keys and values 3. Anything deeper
    // belongs to a nested value and is skipped.
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth != 3) continue;
            if (name == QLatin1String("key")) {
                key = xml.readElementText();
                // readElementText() also consumes the closing tag, so the EndElement branch never
                // sees it. Without this step the next key would be counted at depth 4 and skipped.
                --depth;
            } else if (name == QLatin1String("string")) {
                entries.emplace_back(key, xml.readElementText());
                --depth;
            } else {
                // A boolean is an empty element whose name is its value, as in <true/>. Its end is
                // still reported as a token, so depth is not lowered here.
                entries.emplace_back(key, name);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Malformed XML also ends the loop, so the error has to be asked for separately; otherwise a
    // truncated list could pass as a short one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

// Answers the first entry with this key. The marker for an absent key keeps it distinct from a key
// whose text is empty.
QString plistValue(const QString& executable, const char* key) {
    for (const auto& [k, v] :
         readPropertyList(QFileInfo(executable).absolutePath() + QStringLiteral("/../Info.plist"))) {
        if (k == QLatin1String(key)) return v;
    }
    return QStringLiteral("<missing>");
}

// With follow off it looks at a symbolic link itself instead of its target. A failed call gives 0,
// so two missing files would compare equal; check for 0 before relying on equality.
ino_t inodeOf(const QString& path, bool follow = true) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if ((follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) return 0;
    return st.st_ino;
}

class JorvBundleTest : public ::testing::Test {
protected:
    // The two runners differ in their bytes, so reading the bundle's executable tells which one
    // the launcher chose.
    void SetUp() override {
        folders.writeRunner(QStringLiteral("kelto-jorv-app"), "#!/bin/sh\nweb runner\n");
        folders.writeRunner(QStringLiteral("kelto-jorv-flutter-app"), "#!/bin/sh\nnative runner\n");
        folders.addFrameworks();
    }
    QString launch(const Json& arguments) { return KeltoJorvRemoteApp::launcher(arguments, folders.folders()); }

    test::JorvFolders folders;
};

TEST_F(JorvBundleTest, WritesTheInstancesBundleWithItsTenKeys) {
    const QString executable = launch(launchArguments());
    const QString bundle = folders.path(
        QStringLiteral("Application Support/test.kelto.host/JORVApplications/2a97516c354b68848cdbd8f54a226a0a.app"));
    EXPECT_EQ(executable, bundle + QStringLiteral("/Contents/MacOS/JORVApplication"));
    EXPECT_EQ(test::readFile(executable), QByteArray("#!/bin/sh\nweb runner\n"));
    // Owner-only access is expected on the executable and on the folders around it.
    EXPECT_EQ(test::fileMode(executable), 0700);
    EXPECT_EQ(test::fileMode(bundle + QStringLiteral("/Contents/MacOS")), 0700);
    EXPECT_EQ(test::fileMode(bundle), 0700);
    // Only the native runner's test expects a Frameworks entry; a web bundle must not have one.
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/Contents/Frameworks")));

    const auto entries = readPropertyList(bundle + QStringLiteral("/Contents/Info.plist"));
    // Compared as an ordered list, so a missing, extra, repeated or moved key fails. The
    // identifier starts with the fixture's bundleIdentifier and ends with the same name as the
    // bundle folder.
    const std::vector<std::pair<QString, QString>> expected = {
        {"CFBundleExecutable", "JORVApplication"},
        {"CFBundleIdentifier", "test.kelto.host.jorv.app.2a97516c354b68848cdbd8f54a226a0a"},
        {"CFBundleName", "日历"},
        {"CFBundleDisplayName", "日历"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleVersion", "1"},
        {"FLTEnableImpeller", "false"},
        {"LSUIElement", "false"},
        {"NSHighResolutionCapable", "true"},
        {"LSMinimumSystemVersion", "14.0"},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(JorvBundleTest, ASecondLaunchKeepsTheExecutableAndRewritesTheTitle) {
    const QString executable = launch(launchArguments());
    const ino_t first = inodeOf(executable);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(launch(launchArguments("邮件")), executable);
    // An equal inode shows that the path still names the same file and not a fresh one put in its
    // place.
    EXPECT_EQ(inodeOf(executable), first);
    EXPECT_EQ(plistValue(executable, "CFBundleName"), QStringLiteral("邮件"));

    // A changed runner is copied again.
    folders.writeRunner(QStringLiteral("kelto-jorv-app"), "#!/bin/sh\nnewer runner\n");
    launch(launchArguments());
    EXPECT_EQ(test::readFile(executable), QByteArray("#!/bin/sh\nnewer runner\n"));
}

TEST_F(JorvBundleTest, TitlesAreCutToUserPerceivedCharactersAndMadeSafeForXml) {
    const QString accented = QStringLiteral("e\u0301");  // one character, two units
    struct Case {
        Json title;
        QString expected;
    };
    // 121 accented characters are 242 UTF-16 units and must come back as 120 characters, 240
    // units, with no accent split from its letter. Exactly 120 pass uncut. In the last case
    // U+0001, which XML 1.0 forbids, becomes U+FFFD, while U+007F and the markup characters
    // survive the round trip.
    const std::vector<Case> cases = {
        {Json(accented.repeated(121).toStdString()), accented.repeated(120)},
        {Json(QString(QStringLiteral("历")).repeated(120).toStdString()), QString(QStringLiteral("历")).repeated(120)},
        {Json(nullptr), QStringLiteral("JORV 应用")},
        {Json(42), QStringLiteral("JORV 应用")},
        {Json("<a & b>\x01\x7f]]>"), QStringLiteral("<a & b>\uFFFD\x7f]]>")},
    };
    for (const Case& c : cases) {
        // Starts without a title, so the null case tests an absent key and not an explicit null.
        Json arguments = launchArguments(Json(nullptr));
        if (!c.title.is_null()) arguments["title"] = c.title;
        const QString executable = launch(arguments);
        EXPECT_EQ(plistValue(executable, "CFBundleName"), c.expected) << dumpJson(c.title);
        EXPECT_EQ(plistValue(executable, "CFBundleDisplayName"), c.expected);
    }
}

TEST_F(JorvBundleTest, TheNativeRunnerGetsItsFrameworksLink) {
    const QString executable = launch(launchArguments("日历", flutterPackage()));
    EXPECT_EQ(test::readFile(executable), QByteArray("#!/bin/sh\nnative runner\n"));
    const QString link = QFileInfo(executable).absolutePath() + QStringLiteral("/../Frameworks");
    const QString frameworks = folders.folders().frameworks;
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), frameworks);

    // A right link stays; one that points elsewhere is replaced.
    const ino_t kept = inodeOf(link, false);
    launch(launchArguments("日历", flutterPackage()));
    // Compares the link's own inode; following it would give the target's, which stays the same
    // even if the link were made anew.
    EXPECT_EQ(inodeOf(link, false), kept);
    QFile::remove(link);
    // QFile::link() does not overwrite, hence the removal first. Nothing creates "elsewhere", so
    // the link to be replaced is also a dangling one.
    QFile::link(folders.path(QStringLiteral("elsewhere")), link);
    launch(launchArguments("日历", flutterPackage()));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), frameworks);

    // A folder in its place is the system's failure.
    QFile::remove(link);
    QDir().mkpath(link);
    // A file system error is expected here, not the JorvAppRunnerError used for an incomplete
    // installation.
    EXPECT_THROW(launch(launchArguments("日历", flutterPackage())), FileSystemError);
}

TEST_F(JorvBundleTest, PackagesWithoutTheApplicationDocumentStartTheWebRunner) {
    Json emptyAssets = Json::object();
    emptyAssets["assets"] = Json::object();
    Json textAssets = Json::object();
    textAssets["assets"] = "assets/jorv.application.json";
    Json otherAssets = Json::object();
    otherAssets["assets"] = Json::object();
    otherAssets["assets"]["assets/index.html"] = "x";
    // In turn: no assets, assets that are text naming the document, assets with another file, and
    // a package that is itself text. The wrong types must fall back to the web runner, not throw.
    for (const Json& package : {emptyAssets, textAssets, otherAssets, Json("package")}) {
        const QString executable = launch(launchArguments("日历", package));
        EXPECT_EQ(test::readFile(executable), QByteArray("#!/bin/sh\nweb runner\n")) << dumpJson(package);
    }
}

TEST_F(JorvBundleTest, RefusalsCarryTheirCodeAndText) {
    // Turns a refusal into a comparable pair, with {0, ""} for a launch that succeeds. Other
    // exception types pass through and fail the test.
    auto failure = [&](const Json& arguments) -> std::pair<int, QString> {
        try {
            launch(arguments);
        } catch (const JorvAppRunnerError& error) {
            return {error.errorCode(), error.message()};
        }
        return {0, QString()};
    };
    const std::pair<int, QString> noRunner{2, QStringLiteral("安装包缺少独立应用运行器")};
    const std::pair<int, QString> noFrameworks{3, QStringLiteral("安装包缺少 Flutter 应用运行资源")};

    Json withoutInstance = launchArguments();
    // An absent or non-text instanceId is reported with the same code and text as a missing
    // runner.
    withoutInstance.erase("instanceId");
    EXPECT_EQ(failure(withoutInstance), noRunner);
    Json numericInstance = launchArguments();
    numericInstance["instanceId"] = 7;
    EXPECT_EQ(failure(numericInstance), noRunner);

    // libApp.so and the folder remain, so one missing library is enough for the refusal.
    QFile::remove(folders.folders().frameworks + QStringLiteral("/libKeltoEngine.so"));
    EXPECT_EQ(failure(launchArguments("日历", flutterPackage())), noFrameworks);

    // Not executable, then missing.
    const QString runner = folders.folders().resources + QStringLiteral("/KeltoRuntime/bin/kelto-jorv-app");
    QFile::setPermissions(runner, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(failure(launchArguments()), noRunner);
    QFile::remove(runner);
    EXPECT_EQ(failure(launchArguments()), noRunner);
    // launch() passes the fixture's own folders on each call, so this change reaches the next
    // launch.
    folders.folders().resources.clear();
    EXPECT_EQ(failure(launchArguments()), noRunner);
}

}  // namespace
}  // namespace kelto
