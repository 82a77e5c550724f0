/*
 * Covers how stored preferences become live shell settings and go back to disk. A record is
 * applied with clamps and fallbacks, and a change is merged with the current settings and queued
 * for saving, so the tests wait for idle() before reading the file back. The last test follows the
 * small file that remembers the launch background colour and is rewritten when its line changes.
 */
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/accounts/launch_background.h"
#include "app/accounts/storage_paths.h"
#include "app/shell/shell_preferences.h"
#include "app/ui/string_table.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Applying a record switches the interface language for the whole process. The destructor puts
// Chinese back however the test ends, so later tests still find the texts they expect.
class LanguageGuard {
public:
    ~LanguageGuard() { S::setUiLanguage(QStringLiteral("简体中文")); }
};

TEST(ShellSettings, AppliesARecordWithItsClampsAndLanguageRule) {
    LanguageGuard guard;
    struct Case {
        const char* language;
        bool english;
    };
    // The match is exact: "English" switches to English, while "english" and an empty value do
    // not. The record's own spelling is kept in the settings either way.
    for (const Case& c : {Case{"English", true}, Case{"english", false}, Case{"简体中文", false}, Case{"", false}}) {
        ShellSettings settings;
        AppPreferences record;
        record.appLanguage = c.language;
        shellsettings::apply(settings, record);
        EXPECT_EQ(S::isEn(), c.english) << c.language;
        EXPECT_EQ(settings.appLanguage, c.language);
    }

    ShellSettings settings;
    settings.selectedModel = "kept";
    AppPreferences record;
    // Both widths lie outside their limits: 100 is raised to 240 and 2000 is lowered to 760. The
    // contrast of 50 is within range and passes unchanged.
    record.sidebarWidth = 100;
    record.inspectorWidth = 2000;
    record.selectedModel = "  ";
    record.darkContrast = 50;
    record.interfaceTheme = AppInterfaceTheme::forest;
    record.permissionMode = PermissionMode::direct;
    // The result is the model the record names. A blank name counts as none, so nothing is
    // returned, "kept" survives and the model does not count as chosen.
    EXPECT_EQ(shellsettings::apply(settings, record), std::nullopt);
    EXPECT_EQ(settings.sidebarWidth, 240.0);
    EXPECT_EQ(settings.inspectorWidth, 760.0);
    EXPECT_EQ(settings.selectedModel, "kept");
    EXPECT_FALSE(settings.modelChosen);
    EXPECT_EQ(settings.darkContrast, 50);
    EXPECT_EQ(settings.interfaceTheme, InterfaceTheme::forest);
    EXPECT_EQ(settings.permissionMode, PermissionMode::direct);

    record.selectedModel = "deepseek-v4";
    EXPECT_EQ(shellsettings::apply(settings, record), "deepseek-v4");
    EXPECT_TRUE(settings.modelChosen);
}

TEST(ShellSettings, PositionsMapOntoThemesAndPermissionModes) {
    EXPECT_EQ(shellsettings::interfaceThemeAt(0), InterfaceTheme::light);
    EXPECT_EQ(shellsettings::interfaceThemeAt(5), InterfaceTheme::custom);
    EXPECT_EQ(shellsettings::interfaceThemeAt(9), InterfaceTheme::midnight);
    // A position need not be exact to give a value: 15 yields midnight just as 9 does, and 7 below
    // yields direct.
    EXPECT_EQ(shellsettings::interfaceThemeAt(15), InterfaceTheme::midnight);
    EXPECT_EQ(shellsettings::permissionModeAt(0), PermissionMode::autoMode);
    EXPECT_EQ(shellsettings::permissionModeAt(1), PermissionMode::ask);
    EXPECT_EQ(shellsettings::permissionModeAt(7), PermissionMode::direct);
}

TEST(ShellPreferences, OneChangeWritesTheOtherValuesAsTheyStandAndSavesLandInOrder) {
    test::TempHome home;
    const QString file = home.file("prefs/preferences.json");
    int backgrounds = 0;
    // The callback counts background updates; they are expected when a change carries a theme, not
    // on other saves.
    ShellPreferences preferences(AppPreferencesStore(file), [&backgrounds](InterfaceTheme) { ++backgrounds; });

    ShellSettings settings;
    settings.interfaceTheme = InterfaceTheme::ocean;
    settings.sidebarWidth = 240.0;
    settings.darkContrast = 60;
    settings.selectedModel = "m1";
    settings.reasoningLevel = AppReasoningLevel::high;
    settings.useWorkbenchUi = false;
    PreferenceChanges changes;
    // The settings object still says 240. The change carries 300, and the written record must take
    // that one value from the change and the rest from the settings.
    changes.sidebarWidth = 300.0;
    preferences.persist(settings, changes);
    // persist() returns before the file is written, so the file can be read once idle() completes.
    test::await(preferences.idle());
    EXPECT_EQ(backgrounds, 0);

    AppPreferences expected = shellsettings::recordFor(settings, {});
    expected.sidebarWidth = 300.0;
    const AppPreferences written = test::await(AppPreferencesStore(file).load());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written.interfaceTheme, AppInterfaceTheme::ocean);
    EXPECT_EQ(written.darkContrast, 60);

    // Sixteen saves, 250 to 400, are queued without waiting in between, followed by one for the
    // theme. If they landed out of order, the file could end with one of these widths.
    for (int width = 250; width <= 400; width += 10) {
        PreferenceChanges next;
        next.sidebarWidth = double(width);
        preferences.persist(settings, next);
    }
    PreferenceChanges themed;
    themed.interfaceTheme = InterfaceTheme::dark;
    preferences.persist(settings, themed);
    test::await(preferences.idle());
    EXPECT_EQ(backgrounds, 1);
    const AppPreferences last = test::await(AppPreferencesStore(file).load());
    EXPECT_EQ(last.interfaceTheme, AppInterfaceTheme::dark);
    // The last change names no width, so 240 comes from the settings, which persist() left
    // untouched. A value of 400 would mean that changes pile up or that an older save landed last.
    EXPECT_EQ(last.sidebarWidth, 240.0);
}

TEST(LaunchBackground, WritesTheSoftPaperColourOnlyWhenItChanged) {
    EXPECT_EQ(launchBackgroundLine(InterfaceTheme::light), "#ffffff\n");
    EXPECT_EQ(launchBackgroundLine(InterfaceTheme::mist), "#fafbfd\n");
    EXPECT_EQ(launchBackgroundLine(InterfaceTheme::midnight), "#171f28\n");

    test::TempHome home;
    const QString path = appDataPath() + "/launch_background";
    test::await(rememberLaunchBackground(InterfaceTheme::dark));
    EXPECT_EQ(test::readFile(path), "#181a1d\n");
    // The same line again leaves the file alone (its old time shows it).
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    {
        // Qt needs the file open to set its time. The inner block closes it before the next call
        // looks at it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    test::await(rememberLaunchBackground(InterfaceTheme::dark));
    // A rewrite, even with the same text, would have moved the time to now.
    EXPECT_EQ(QFileInfo(path).lastModified(), old);
    test::await(rememberLaunchBackground(InterfaceTheme::mist));
    EXPECT_EQ(test::readFile(path), "#fafbfd\n");
}

}  // namespace
}  // namespace kelto
