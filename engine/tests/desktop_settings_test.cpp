// GIO uses "signals" as a member name; keep Qt's macro away from it.
#undef signals
#include <gio/gio.h>

#include "engine/desktop_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kelto;

// A reader keeps one settings object per schema and learns of a change from
// its signal, here from a second object writing to the in-memory backend.
TEST(DesktopSettings, GenerationFollowsTheDesktopsChangeSignal) {
    qputenv("GSETTINGS_BACKEND", "memory");
    const char* schema = "org.gnome.desktop.interface";
    if (!desktopsettings::boolean(schema, "enable-animations")) GTEST_SKIP() << "no desktop schemas installed";
    EXPECT_EQ(desktopsettings::boolean(schema, "enable-animations"), true);
    EXPECT_EQ(desktopsettings::boolean(schema, "no-such-key"), std::nullopt);
    const quint64 before = desktopsettings::generation();

    GSettings* writer = g_settings_new(schema);
    g_settings_set_boolean(writer, "enable-animations", FALSE);
    QElapsedTimer waited;
    waited.start();
    while (desktopsettings::generation() == before && waited.elapsed() < 2000) QCoreApplication::processEvents();
    EXPECT_GT(desktopsettings::generation(), before);
    EXPECT_EQ(desktopsettings::boolean(schema, "enable-animations"), false);
    g_object_unref(writer);

    const quint64 overridden = desktopsettings::generation();
    desktopsettings::setOverride(schema, "enable-animations", QStringLiteral("true"));
    EXPECT_GT(desktopsettings::generation(), overridden);
    EXPECT_EQ(desktopsettings::boolean(schema, "enable-animations"), true);
    desktopsettings::clearOverrides();
}
