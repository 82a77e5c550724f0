/*
 * Fixes how preferences are read from JSON, the exact file they are saved as, and what a missing
 * or damaged file leads to. Reading is lenient per key: a value that can't be used falls back to
 * that key's default and leaves the rest alone. The file as a whole is stricter, since text that
 * isn't a JSON object is an error. The store tests run in a temporary home, so the real
 * preferences stay untouched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "app/accounts/app_preferences_store.h"
#include "app/accounts/startup_trace.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {
AppPreferences read(const char* json) { return AppPreferences::fromJson(parseJson(std::string_view(json))); }
}  // namespace

TEST(AppPreferences, ReadsEachKeyByItsRule) {
    // Without reasoningLevelVersion 2 a stored "medium" is read as low, while "high" is kept. With
    // the version present "medium" means what it says.
    EXPECT_EQ(read(R"({"reasoningLevel":"medium"})").reasoningLevel, AppReasoningLevel::low);
    EXPECT_EQ(read(R"({"reasoningLevel":"off"})").reasoningLevel, AppReasoningLevel::low);
    EXPECT_EQ(read(R"({"reasoningLevel":"medium","reasoningLevelVersion":2})").reasoningLevel,
              AppReasoningLevel::medium);
    EXPECT_EQ(read(R"({"reasoningLevel":"high"})").reasoningLevel, AppReasoningLevel::high);
    // Theme names are matched with their case, so "Dark" is unknown and gives the light default.
    EXPECT_EQ(read(R"({"interfaceTheme":"Dark"})").interfaceTheme, AppInterfaceTheme::light);
    EXPECT_EQ(read(R"({"interfaceTheme":"midnight"})").interfaceTheme, AppInterfaceTheme::midnight);
    EXPECT_EQ(read(R"({"permissionMode":" ask "})").permissionMode, PermissionMode::ask);
    EXPECT_EQ(read(R"({"permissionMode":"direct"})").permissionMode, PermissionMode::direct);
    // Words for false are accepted in mixed case; an unknown word keeps the default, which is
    // true.
    EXPECT_EQ(read(R"({"terminalEnabled":"No"})").terminalEnabled, false);
    EXPECT_EQ(read(R"({"terminalEnabled":"maybe"})").terminalEnabled, true);
    EXPECT_EQ(read(R"({"sidebarCollapsed":1})").sidebarCollapsed, true);
    EXPECT_EQ(read(R"({"sidebarWidth":"300.5"})").sidebarWidth, 300.5);
    EXPECT_EQ(read(R"({"sidebarWidth":"wide"})").sidebarWidth, 276.0);
    // A fractional number isn't taken for a contrast: 60.0 leaves the default 45, and the 45.0
    // above it gives 45 either way. The string "60" is accepted, as the dark contrast shows by
    // moving off its default 50.
    EXPECT_EQ(read(R"({"lightContrast":45.0})").lightContrast, 45);
    EXPECT_EQ(read(R"({"lightContrast":60.0})").lightContrast, 45);
    EXPECT_EQ(read(R"({"darkContrast":"60"})").darkContrast, 60);
    // A blank model name means "auto", but any other is kept with its spaces.
    EXPECT_EQ(read(R"({"selectedModel":"  "})").selectedModel, "auto");
    EXPECT_EQ(read(R"({"selectedModel":" gpt "})").selectedModel, " gpt ");
    // The unknown key beside it must not disturb reading.
    EXPECT_EQ(read(R"({"agentExecutionMode":"cluster","unknown":1})").agentExecutionMode, AgentExecutionMode::cluster);
    EXPECT_EQ(read("{}"), AppPreferences());
}

TEST(AppPreferencesStore, SavesAllKeysInOrderAndLoadsThemBack) {
    test::TempHome home;
    AppPreferencesStore store;
    AppPreferences prefs;
    store.saveNow(prefs);
    // The first save makes the application data folder, private from the start.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(home.file(".local/share/WendrixFlutter")).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The whole text is compared, so key order, the two-space indent, "276.0" for widths and the
    // final newline are all part of the format. A new preference has to be added here in its
    // place.
    const QByteArray text = test::readFile(home.file(".local/share/WendrixFlutter/preferences.json"));
    EXPECT_EQ(text,
              "{\n  \"interfaceTheme\": \"light\",\n  \"permissionMode\": \"ask\",\n  \"terminalEnabled\": true,\n"
              "  \"notificationsEnabled\": true,\n  \"contextMemoryEnhancementEnabled\": false,\n"
              "  \"topicMemoryPromptEnabled\": false,\n  \"topicMemoryEpisodePromptEnabled\": false,\n"
              "  \"topicMemoryRawTurnPromptEnabled\": false,\n  \"selectedModel\": \"auto\",\n"
              "  \"defaultOpenTarget\": \"Terminal\",\n  \"appLanguage\": \"简体中文\",\n"
              "  \"translucentSidebar\": true,\n  \"sidebarWidth\": 276.0,\n  \"inspectorWidth\": 460.0,\n"
              "  \"lightContrast\": 45,\n  \"darkContrast\": 50,\n  \"sidePanelCollapsed\": true,\n"
              "  \"sidebarCollapsed\": false,\n  \"useWorkbenchUi\": true,\n  \"reasoningLevel\": \"low\",\n"
              "  \"reasoningLevelVersion\": 2,\n  \"agentExecutionMode\": \"auto\",\n"
              "  \"sendWhileRunningInterrupts\": false\n}\n");
    prefs.interfaceTheme = AppInterfaceTheme::ocean;
    // Medium survives the reload only because the version key is saved with it; see the reading
    // rule above.
    prefs.reasoningLevel = AppReasoningLevel::medium;
    prefs.sidebarWidth = 301.25;
    test::await(store.save(prefs));
    EXPECT_EQ(test::await(store.load()), prefs);
    // Saving must leave nothing else behind in the folder, such as a temporary file.
    EXPECT_EQ(QDir(home.file(".local/share/WendrixFlutter")).entryList(QDir::Files), QStringList{"preferences.json"});
}

TEST(AppPreferencesStore, BadFilesGiveDefaultsOrTheirFormatError) {
    test::TempHome home;
    const QString path = home.file("prefs/preferences.json");
    AppPreferencesStore store(path);
    EXPECT_EQ(test::await(store.load()), AppPreferences());  // missing
    test::writeFile(path, "  \n\t");
    EXPECT_EQ(test::await(store.load()), AppPreferences());  // blank
    test::writeFile(path, "[1]");
    try {
        test::await(store.load());
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "Preferences root must be a JSON object");
    }
    // Text cut off in the middle, and below it a byte that isn't valid UTF-8, are reported as
    // format errors; they don't count as a missing file.
    test::writeFile(path, "{\"interfaceTheme\":");
    EXPECT_THROW(test::await(store.load()), FormatError);
    test::writeFile(path, "{\"a\":\"\xFF\"}");
    EXPECT_THROW(test::await(store.load()), FormatError);
    QFile::remove(path);
    QDir().mkpath(path);  // a folder where the file should be
    // Only a file that isn't there gives defaults. One that exists but can't be read has to fail,
    // or the caller would take defaults for the user's settings.
    EXPECT_THROW(test::await(store.load()), FileSystemError);
}
