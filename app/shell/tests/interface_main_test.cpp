#include <gtest/gtest.h>

#include <QWidget>

#include "app/shell/interface_main.h"
#include "app/shell/views/kelto_app.h"
#include "app/shell/views/kelto_shell.h"
#include "engine/entry_points.h"
#include "engine/testing/test_support.h"

using namespace kelto;

TEST(InterfaceMain, EarlyPreferencesFallBackToNoneOnAnyBadFile) {
    test::TempHome home;
    const QString path = home.file(".local/share/WendrixFlutter/preferences.json");
    EXPECT_EQ(test::await(readPreferencesEarly()), AppPreferences());  // missing: defaults
    test::writeFile(path, "");
    EXPECT_EQ(test::await(readPreferencesEarly()), AppPreferences());
    test::writeFile(path, "{\"interfaceTheme\":\"moss\"}");
    EXPECT_EQ(test::await(readPreferencesEarly())->interfaceTheme, AppInterfaceTheme::moss);
    for (const QByteArray& bad : {QByteArray("{corrupt"), QByteArray("[1]"), QByteArray("\xFF\xFE")}) {
        test::writeFile(path, bad);
        EXPECT_EQ(test::await(readPreferencesEarly()), std::nullopt);
    }
    QFile::remove(path);
    QDir().mkpath(path);  // unreadable as a file
    EXPECT_EQ(test::await(readPreferencesEarly()), std::nullopt);
}

TEST(InterfaceMain, BuildsTheAppWithTheEarlyPreferencesInTheRoot) {
    test::TempHome home;
    test::writeFile(home.file(".local/share/WendrixFlutter/preferences.json"), "{\"darkContrast\":61}");
    QWidget root;
    EngineContext context;
    context.root = &root;
    test::await(runInterfaceMain(&context));
    auto* app = root.findChild<KeltoApp*>();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->initialPreferences());
    EXPECT_EQ(app->initialPreferences()->darkContrast, 61);
    ASSERT_NE(app->shell(), nullptr);
    EXPECT_EQ(app->shell()->initialPreferences(), app->initialPreferences());
}
