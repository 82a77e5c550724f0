#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/http/testing/http_test_client.h"
#include "engine/testing/test_support.h"
#include "tools/kelto_driver_install.h"

using namespace kelto;

namespace {

// A copy of sleep(1) at `path`, running until the child is destroyed.
std::unique_ptr<test::Child> startAt(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::copy("/bin/sleep", path);
    auto child = std::make_unique<test::Child>(path, QStringList{"30"});
    test::spinUntil([&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(child->processId())).exists(); });
    return child;
}

}  // namespace

TEST(DriverInstall, RunningMeansAnExecutableInsideTheBundle) {
    test::TempHome home;
    EXPECT_EQ(KeltoDriverInstall::defaultApplication(), home.path() + "/Applications/CuaDriver.app");
    const QString bundle = KeltoDriverInstall::defaultApplication();
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));

    // A neighbour whose name merely begins like the bundle's does not count.
    auto neighbour = startAt(home.path() + "/Applications/CuaDriver.app2/cua-driver");
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));

    auto driver = startAt(bundle + "/Contents/MacOS/cua-driver");
    EXPECT_TRUE(KeltoDriverInstall::isRunning(bundle));
    // The bundle named through a link is the same bundle.
    ASSERT_TRUE(QFile::link(home.path() + "/Applications", home.path() + "/Apps"));
    EXPECT_TRUE(KeltoDriverInstall::isRunning(home.path() + "/Apps/CuaDriver.app"));
    driver.reset();
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));
}

TEST(DriverInstall, AnUnreadableProcessListIsAnAccessFailure) {
    try {
        KeltoDriverInstall::isRunning("/Applications/CuaDriver.app", "/nonexistent/proc");
        FAIL() << "no failure";
    } catch (const KeltoDriverInstallFailure& e) {
        EXPECT_EQ(e.kind(), KeltoDriverInstallFailure::Kind::Access);
        EXPECT_EQ(e.code(), "driver_install_access_required");
    }
}
