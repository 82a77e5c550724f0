/*
 * Tests for an embedded web browser host, from its pure rules up to real pages in a real window.
 * URL checks, key-to-identifier conversion and layout arithmetic are called directly with tables
 * of inputs and expected results. The host tests go through a fixture's method channel: `call`
 * gives the finished answer, while `start` returns a pending one that `test::settle` later
 * collects, so a test can act in between. Events sent by the host gather in the fixture and are
 * read by name. Timing tests put a manual clock in place, so deadlines move by explicit steps
 * while real event processing continues.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QTest>
#include <QWebEngineProfile>

#include <signal.h>

#include "engine/testing/test_support.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_browser_layout.h"
#include "host/kelto_browser_stores.h"
#include "host/kelto_browser_url_rules.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_web_view.h"
#include "host/tests/browser_test_support.h"

using namespace kelto;
using test::args;
using test::BrowserFixture;
using test::testSite;

namespace {

// Web pages need the shared GL context and a real X display.
// Whether this process still holds `path` open (a released profile closes
// its files in the background).
bool openHere(const QString& path) {
    // Entries in /proc/self/fd are symbolic links to what each descriptor has open. QDir::System
    // keeps links to sockets, pipes and missing targets in the listing. The comparison is on exact
    // text, so `path` must be absolute and already free of links.
    QDirIterator fds("/proc/self/fd", QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        if (QFileInfo(fds.next()).symLinkTarget() == path) return true;
    }
    return false;
}

}  // namespace

TEST(BrowserUrlRules, AllowList) {
    QTemporaryDir dir;
    // The project folder does not exist yet at this point, so resolvedPath has to give a usable
    // path for a missing folder too. The same resolved text is later passed as the root.
    const QString root = browserurl::resolvedPath(dir.path() + "/project");
    QDir().mkpath(root + "/docs");
    QDir().mkpath(dir.path() + "/outside");
    // A link inside the root that points outside it. The `/escape/a.html` row is refused only if
    // the check follows links; the text of that path alone looks like it lies under the root.
    QFile::link(dir.path() + "/outside", root + "/escape");
    struct Case {
        QString url;
        bool withRoot;
        bool allowed;
    };
    // Web addresses need a host and may carry neither user name nor password. Files need a root,
    // and the root itself counts as inside. The `root + "x"` row is a sibling whose name merely
    // begins with the root's text, so a bare prefix comparison would wrongly let it in.
    // `docs/a.html` is never created: permission does not depend on the file existing.
    const QList<Case> cases = {
        {"HTTPS://example.com/", false, true},
        {"http://127.0.0.1:8080/x", false, true},
        {"https://user@example.com/", false, false},
        {"https://:pw@example.com/", false, false},
        {"http:///nohost", false, false},
        {"mailto:someone@example.com", false, false},
        {"kelto-test://page", false, false},
        {"about:blank", false, true},
        {"data:text/html,hi", false, true},
        {"blob:http://127.0.0.1/abc", false, true},
        {"file://" + root + "/docs/a.html", true, true},
        {"file://" + root, true, true},
        {"file://" + root + "/../outside/a.html", true, false},
        {"file://" + root + "/escape/a.html", true, false},
        {"file://" + root + "x/a.html", true, false},
        {"file://" + root + "/docs/a.html", false, false},
    };
    for (const Case& c : cases) {
        // An empty optional stands for a tab without a project folder. The last row repeats an
        // otherwise permitted file address that way and expects a refusal.
        EXPECT_EQ(browserurl::allowed(QUrl(c.url), c.withRoot ? std::optional<QString>(root) : std::nullopt), c.allowed)
            << c.url.toStdString();
    }
}

TEST(BrowserUrlRules, OfficeOriginsAndHostPage) {
    const QList<std::pair<QString, bool>> origins = {
        {"http://127.0.0.1:4000", true},
        {"http://127.0.0.1:4000/", true},
        {"https://127.0.0.1:4000", false},
        {"http://localhost:4000", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:4000/x", false},
        {"http://127.0.0.1:4000/?a=1", false},
        {"http://127.0.0.1:4000/#f", false},
        {"http://u@127.0.0.1:4000", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [text, valid] : origins) {
        EXPECT_EQ(browserurl::officeOrigin(text).has_value(), valid) << text.toStdString();
    }
    const QUrl origin("http://127.0.0.1:4000");
    // Scheme, host, port and path must agree with the origin and the fixed page name, and user
    // information is refused. Query and fragment are ignored, so the page can receive parameters.
    const QList<std::pair<QString, bool>> pages = {
        {"http://127.0.0.1:4000/kelto-office-host.html", true},
        {"http://127.0.0.1:4000/kelto-office-host.html?doc=1#x", true},
        {"http://127.0.0.1:4000/other.html", false},
        {"http://127.0.0.1:4001/kelto-office-host.html", false},
        {"http://user@127.0.0.1:4000/kelto-office-host.html", false},
        {"https://127.0.0.1:4000/kelto-office-host.html", false},
    };
    for (const auto& [text, matches] : pages) {
        EXPECT_EQ(browserurl::officeHostMatches(QUrl(text), origin), matches) << text.toStdString();
    }
    EXPECT_FALSE(browserurl::officeHostMatches(std::nullopt, origin));
}

TEST(BrowserStores, IdentifiersOfKeys) {
    // Expected values from Python: uuid.UUID(bytes=<first 32 digits>, version=5).
    const QList<std::pair<QString, QString>> cases = {
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "01234567-89ab-5def-8123-456789abcdef"},
        {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "01234567-89ab-5def-8123-456789abcdef"},
        {"ffffffffffffffffffffffffffffffff", "ffffffff-ffff-5fff-bfff-ffffffffffff"},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-5000-8000-000000000000"},
        {"#A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90!", "a1b2c3d4-e5f6-5718-a93a-4b5c6d7e8f90"},
    };
    for (const auto& [key, expected] : cases) {
        const auto id = KeltoBrowserStores::uuidFromHex(key);
        ASSERT_TRUE(id.has_value()) << key.toStdString();
        EXPECT_EQ(id->toString(QUuid::WithoutBraces), expected) << key.toStdString();
    }
    // The first key has 31 digits, one too few. `account-alice` does contain hex letters (a, c, c,
    // a, c, e), but only six of them, so it gives no identifier either.
    for (const QString& key : {QString("0123456789abcdef0123456789abcde"), QString("account-alice"), QString()}) {
        EXPECT_FALSE(KeltoBrowserStores::uuidFromHex(key).has_value()) << key.toStdString();
    }
}

TEST(BrowserLayout, ReadersAndEmulatedFrames) {
    using browserlayout::readExclusions;
    // An entry with the wrong number of values is dropped on its own and the other rectangles
    // survive. The inputs below differ: an entry or a value of the wrong type empties the whole
    // list, including its valid first rectangle.
    const Json good = Json::parse("[[0, 0, 10, 10], [1, 2, 3]]");
    EXPECT_EQ(readExclusions(&good), QList<QRect>{QRect(0, 0, 10, 10)});
    for (const char* bad : {"[[0, 0, 10, 10], \"x\"]", "[[0, 0, 10, 10], [1, \"2\", 3, 4]]", "{\"a\": 1}", "3"}) {
        const Json value = Json::parse(bad);
        EXPECT_TRUE(readExclusions(&value).isEmpty()) << bad;
    }
    EXPECT_TRUE(readExclusions(nullptr).isEmpty());

    // Coordinates are rounded, so 10.5 becomes 11, and a negative width is raised to 0 while a
    // negative position is kept. With no width left, the placement does not count as sized.
    const auto placement = browserlayout::read(Json{{"x", 10.5}, {"y", -2}, {"w", -5}, {"h", 30}, {"visible", "yes"}});
    EXPECT_EQ(placement.frame, QRect(11, -2, 0, 30));
    EXPECT_FALSE(placement.sized);
    EXPECT_FALSE(placement.visible);  // not a Boolean

    const QSize layer(1000, 600);
    // The tab is centred: (1000 - 375) / 2 = 312.5, which rounds to 313. A width beyond the layer
    // is cut to the layer's 1000, and no width at all means the full layer.
    EXPECT_EQ(browserlayout::tabFrame(layer, 375.0), QRect(313, 0, 375, 600));
    EXPECT_EQ(browserlayout::tabFrame(layer, 1200.0), QRect(0, 0, 1000, 600));
    EXPECT_EQ(browserlayout::tabFrame(layer, std::nullopt), QRect(0, 0, 1000, 600));
    // Halves round away from zero on the negative side as well. Adding 0.5 and rounding down would
    // give -312 here.
    EXPECT_EQ(browserlayout::roundPixel(-312.5), -313);
}

TEST(BrowserHost, ChannelBasicsAndLenientArguments) {
    // Declared before the fixture so that it is destroyed after it, since C++ destroys locals in
    // reverse order. The other host tests keep the same order.
    test::TempHome home;
    auto fixture = std::make_unique<BrowserFixture>();
    BrowserFixture& f = *fixture;
    // Arguments that are not a map read as an empty map: no id, no tab.
    EXPECT_FALSE(f.call("create", Json::array({1, 2})).failed());
    EXPECT_EQ(f.host->tabs().size(), 1u);
    EXPECT_TRUE(f.host->tabs().count(""));
    // A bare string is also read as an empty map, so this closes the tab stored under the empty
    // id.
    f.call("close", Json("x"));
    EXPECT_TRUE(f.host->tabs().empty());

    EXPECT_TRUE(f.call("unknownMethod").notImplemented);
    const auto diag = f.call("diagnostics", nullptr);
    ASSERT_TRUE(diag.value);
    EXPECT_EQ((*diag.value)["active"], "");
    EXPECT_TRUE((*diag.value)["tabs"].empty());
    // Pins the number of keys in the answer; adding or removing a diagnostics field means changing
    // this count.
    EXPECT_EQ(diag.value->size(), 10u);

    QTemporaryDir dir;
    f.call("create", args({{"id", "a"}, {"root", dir.path().toStdString()}}));
    // A second `create` for an existing id leaves the tab as it is: the root from the first call
    // stays in force, as the check below shows.
    f.call("create", args({{"id", "a"}, {"root", "/tmp"}}));
    ASSERT_TRUE(f.host->tab("a"));
    EXPECT_EQ(f.host->tab("a")->fileRoot, browserurl::resolvedPath(dir.path()));
    // A root that is not a string is treated as no root, and the tab is still created.
    f.call("create", args({{"id", "b"}, {"root", 5}}));
    EXPECT_FALSE(f.host->tab("b")->fileRoot.has_value());

    // Methods differ in how they treat an unknown tab. A screenshot has nothing to return and
    // fails, while the calls after it answer as if they had worked. `navigate` fails with
    // `invalid_url` even though the address itself is fine.
    const auto shot = f.call("screenshot", args({{"id", "none"}}));
    EXPECT_EQ(shot.code, "browser_closed");
    EXPECT_EQ(shot.message, "浏览器标签已关闭");
    EXPECT_EQ(*f.call("comment", args({{"id", "none"}, {"enabled", true}})).value, Json({{"enabled", true}}));
    EXPECT_EQ(*f.call("back", args({{"id", "none"}})).value, Json({{"status", "requested"}}));
    for (const char* method : {"stop", "zoom", "emulate", "reclaimKeyboard", "close"}) {
        EXPECT_FALSE(f.call(method, args({{"id", "none"}})).failed()) << method;
    }
    EXPECT_EQ(f.call("navigate", args({{"id", "none"}, {"url", "https://example.com"}})).code, "invalid_url");

    // Ten changes in one turn: one report, with the latest values.
    f.events.clear();
    for (int i = 1; i <= 10; ++i) {
        auto zooming = f.start("zoom", args({{"id", "a"}, {"factor", i * 0.25}}));
        test::settle(std::move(zooming));
    }
    ASSERT_TRUE(test::spinUntil([&] { return !f.eventsOf("state").empty(); }));
    // Keeps events running after the first report, so that a surplus second one would arrive
    // before the count is taken.
    test::spinFor(50);
    const auto states = f.eventsOf("state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["id"], "a");
    // The last factor of the loop, 10 * 0.25.
    EXPECT_DOUBLE_EQ(states[0]["zoom"].get<double>(), 2.5);
    EXPECT_EQ(states[0].size(), 9u);

    // Zoom is held between 0.3 and 3.0. The rows share one tab, so the last two, a string and a
    // missing factor, start at 0.3 and must leave it there.
    const QList<std::pair<Json, double>> zooms = {{Json(10), 3.0}, {Json(0.1), 0.3}, {Json("2"), 0.3}, {Json(), 0.3}};
    for (const auto& [factor, expected] : zooms) {
        Json a = args({{"id", "a"}});
        // The null row stands for an argument left out altogether, not for one sent as null.
        if (!factor.is_null()) a["factor"] = factor;
        f.call("zoom", a);
        EXPECT_DOUBLE_EQ(f.host->tab("a")->page()->zoomFactor(), expected) << factor.dump();
    }

    // The host is gone: the channel answers for it.
    delete f.host;
    // The fixture must not keep a pointer to the deleted host. The channel itself stays usable and
    // is called next.
    f.host = nullptr;
    const auto gone = f.call("diagnostics");
    EXPECT_EQ(gone.code, "browser_closed");
    EXPECT_EQ(gone.message, "浏览器已关闭");
}

TEST(BrowserHost, NavigationOutcomes) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "t"}}));
    const auto done = f.call("navigate", args({{"id", "t"}, {"url", testSite().url("/title?t=Hello").toStdString()}}));
    ASSERT_TRUE(done.value) << test::describe(done);
    EXPECT_EQ((*done.value)["title"], "Hello");
    EXPECT_EQ((*done.value)["url"], testSite().url("/title?t=Hello").toStdString());
    EXPECT_EQ(f.host->tab("t")->commits, 1);

    // The tab was created without a root, so the file address is refused along with the
    // unsupported scheme and the malformed addresses.
    for (const char* url : {"mailto:a@example.com", "file:///etc/passwd", "not a url", ""}) {
        const auto refused = f.call("navigate", args({{"id", "t"}, {"url", url}}));
        EXPECT_EQ(refused.code, "invalid_url") << url;
        EXPECT_EQ(refused.message, "只支持 HTTP(S) 网页与项目内文件");
    }
    // The one address here that is neither HTTP nor a file but may still be opened.
    const auto blank = f.call("navigate", args({{"id", "t"}, {"url", "about:blank"}}));
    EXPECT_FALSE(blank.failed()) << test::describe(blank);

    // A newer call replaces the older one.
    auto first = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/slow?ms=3000&t=one").toStdString()}}));
    // The slow page is still loading when this call starts. The older call must end with an error
    // of its own instead of staying pending or reporting the title of the newer page.
    const auto second = f.call("navigate", args({{"id", "t"}, {"url", testSite().url("/title?t=two").toStdString()}}));
    const auto replaced = test::settle(std::move(first));
    EXPECT_EQ(replaced.code, "navigation_failed");
    EXPECT_EQ(replaced.message, "导航已被新的地址替换");
    ASSERT_TRUE(second.value) << test::describe(second);
    EXPECT_EQ((*second.value)["title"], "two");
}

TEST(BrowserHost, FilePagesInsideTheRoot) {
    test::TempHome home;
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/project");
    test::writeFile(dir.path() + "/project/index.html", "<title>inside</title>ok");
    // This file really exists, so the refusal below comes from the root rule and not from a failed
    // load.
    test::writeFile(dir.path() + "/secret.html", "<title>secret</title>");
    BrowserFixture f;
    f.call("create", args({{"id", "f"}, {"root", (dir.path() + "/project").toStdString()}}));
    const auto inside = f.call(
        "navigate", args({{"id", "f"}, {"url", ("file://" + dir.path() + "/project/index.html").toStdString()}}));
    ASSERT_TRUE(inside.value) << test::describe(inside);
    EXPECT_EQ((*inside.value)["title"], "inside");
    const auto outside = f.call(
        "navigate", args({{"id", "f"}, {"url", ("file://" + dir.path() + "/project/../secret.html").toStdString()}}));
    EXPECT_EQ(outside.code, "invalid_url");
}

TEST(BrowserHost, TimeOutOnTheClock) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "t"}}));
    // Installed before the navigation starts, so that its 30-second limit is counted on this
    // clock. The spins below let real network and page events through without bringing the
    // deadline closer.
    test::ScopedManualClock clock;
    auto waiting = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/silent").toStdString()}}));
    test::spinFor(300);
    EXPECT_FALSE(waiting.isReady());
    // One millisecond short of the limit: 29,999 must leave the call pending, and the next single
    // step reaches 30,000 and ends it.
    clock->advance(29'999);
    test::spinFor(50);
    EXPECT_FALSE(waiting.isReady());
    clock->advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return waiting.isReady(); }, 5'000));
    const auto answer = test::settle(std::move(waiting));
    EXPECT_EQ(answer.code, "navigation_failed");
    EXPECT_EQ(answer.message, "网页加载超时");

    // "stop" answers at once; the cancelled load leaves the call waiting.
    auto stopped = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/silent").toStdString()}}));
    test::spinFor(300);
    EXPECT_FALSE(f.call("stop", args({{"id", "t"}})).failed());
    test::spinFor(500);
    EXPECT_FALSE(stopped.isReady());
    // The second navigation began after the clock had already moved by 30,000, so it needs a full
    // limit of its own. Its message is the time-out one, not something specific to `stop`.
    clock->advance(30'000);
    ASSERT_TRUE(test::spinUntil([&] { return stopped.isReady(); }, 5'000));
    EXPECT_EQ(test::settle(std::move(stopped)).message, "网页加载超时");
}

TEST(BrowserHost, EndedRendererAndClosedTab) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "t"}}));
    // A finished page first, so that a render process is there to be killed while the next
    // navigation is pending.
    f.call("navigate", args({{"id", "t"}, {"url", testSite().url("/title?t=a").toStdString()}}));
    auto waiting = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/silent").toStdString()}}));
    const qint64 pid = f.host->tab("t")->page()->renderProcessPid();
    // Must stop the test before the kill: a pid of 0 would send SIGKILL to the test's own process
    // group.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    const auto ended = test::settle(std::move(waiting));
    EXPECT_EQ(ended.code, "navigation_failed");
    EXPECT_EQ(ended.message, "网页进程已退出，请重新加载");
    // Leaves time for a repeated report, since exactly one `crashed` event is expected. The tab
    // itself survives and accepts the next navigation.
    test::spinFor(200);
    EXPECT_EQ(f.eventsOf("crashed").size(), 1u);
    EXPECT_TRUE(f.host->tab("t"));

    auto closing = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/silent").toStdString()}}));
    // Closing the tab has to answer its pending navigation; otherwise the caller would be left
    // waiting for a page that is gone.
    f.call("close", args({{"id", "t"}}));
    const auto closed = test::settle(std::move(closing));
    EXPECT_EQ(closed.message, "浏览器标签已关闭");
}

TEST(BrowserHost, CustomSchemeLinksAreBlockedInThePageOnly) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("t", testSite().url("/links.html"));
    f.call("input", args({{"enabled", true}}));
    // The frame loads separately from the page around it, so wait until its own link exists before
    // clicking.
    ASSERT_TRUE(test::spinUntil(
        [&] { return f.evaluate("t", "!!(frames[0] && frames[0].document.getElementById('custom'))") == "true"; }));
    f.waitUntilInteractive("t", f.window->windowHandle());
    // Real clicks, through the window and the router: a page needs a user's
    // gesture to leave for another scheme.
    QWidget* top = f.window.get();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, QPoint(50, 250));
    // The absence of an event cannot be waited for, so the whole period is spent before checking
    // that this first click reported nothing.
    test::spinFor(800);
    EXPECT_TRUE(f.eventsOf("blocked").empty());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(test::spinUntil([&] { return !f.eventsOf("blocked").empty(); }));
    EXPECT_EQ(f.eventsOf("blocked")[0], Json({{"id", "t"}, {"url", "kelto-test://page"}}));
    // A blocked link reports its address but leaves the tab on the page it was showing.
    EXPECT_EQ(f.host->tab("t")->url().path(), "/links.html");
}

TEST(BrowserHost, CookiesOutliveTheHostOnlyInLastingStores) {
    test::TempHome home;
    BrowserFixture f;
    const std::string identifier = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        std::string setKey;
        std::string readKey;
        const char* title;
    };
    // Each case sets a cookie under one key, replaces the host, and reads it back under the second
    // key. Both identifier keys and account names keep it; the empty key starts without it.
    const QList<Case> cases = {
        {identifier, identifier, "kelto=kept"},
        // Upper case names the same store.
        {identifier, QString::fromStdString(identifier).toUpper().toStdString(), "kelto=kept"},
        {"account-alice", "account-alice", "kelto=kept"},
        {"", "", "none"},
    };
    for (const Case& c : cases) {
        f.recreateHost();
        f.call("profile", args({{"key", c.setKey}}));
        f.openTab("c", testSite().url("/set-cookie"), false);
        // Taken now because the host that knows the folder is replaced on the next line.
        const QString cookies = f.host->stores().currentFolder() + "/storage/Cookies";
        f.recreateHost();
        // The released profile writes its cookies in the background; a new
        // host in the same second would read the file before they land.
        if (!c.setKey.empty()) {
            // Both conditions matter: the cookie must have reached the file, and this process must
            // have closed it, before another profile opens the same store.
            EXPECT_TRUE(test::spinUntil([&] { return test::readFile(cookies).contains("kelto") && !openHere(cookies); },
                                        30'000));
        }
        f.call("profile", args({{"key", c.readKey}}));
        f.openTab("c", testSite().url("/cookie"), false);
        EXPECT_EQ(f.host->tab("c")->title(), c.title) << c.setKey << " -> " << c.readKey;
    }
    // Leaving an account for the shared store wipes it first.
    f.recreateHost();
    f.call("profile", args({{"key", "account-alice"}}));
    f.openTab("c", testSite().url("/set-cookie"), false);
    // Neither account name yields an identifier, so both use the shared store. Changing the key
    // also closes the open tabs, which is why the tab is opened again below.
    f.call("profile", args({{"key", "account-bob"}}));
    EXPECT_TRUE(f.host->tabs().empty());
    f.openTab("c", testSite().url("/cookie"), false);
    EXPECT_EQ(f.host->tab("c")->title(), "none");
    // Only the owner may read, write or enter the shared store's folder.
    EXPECT_EQ(test::fileMode(KeltoBrowserStores::browserFolder() + "/default"), 0700);

    // Clearing the data of a store no page uses removes its folder at once.
    f.call("profile", args({{"key", identifier}}));
    f.openTab("c", testSite().url("/set-cookie"), false);
    const QString folder = f.host->stores().currentFolder();
    EXPECT_TRUE(QFileInfo::exists(folder));
    // The tab has to go first, so that no page uses the store when it is cleared. The folder check
    // then follows without any waiting.
    f.call("close", args({{"id", "c"}}));
    EXPECT_FALSE(f.call("clearData").failed());
    EXPECT_FALSE(QFileInfo::exists(folder));
    f.openTab("c", testSite().url("/cookie"), false);
    EXPECT_EQ(f.host->tab("c")->title(), "none");
}

TEST(BrowserHost, LayoutAndTabSwitching) {
    test::TempHome home;
    BrowserFixture f;
    test::ScopedManualClock clock;
    KeltoPageLayerView* layer = f.container->pageLayer();
    // On the layer means both a direct child of it and visible. Qt's isVisible also needs every
    // ancestor to be shown.
    auto onLayer = [&](const char* id) {
        KeltoWebView* t = f.host->tab(id);
        return t && t->parentWidget() == layer && t->isVisible();
    };
    f.call("layout", args({{"x", 20},
                           {"y", 40},
                           {"w", 1000},
                           {"h", 600},
                           {"visible", true},
                           {"exclusions", Json::parse("[[0, 0, 10, 10], [1, 2, 3]]")}}));
    EXPECT_EQ(layer->geometry(), QRect(20, 40, 1000, 600));
    EXPECT_EQ(f.container->inputRect(), QRect(20, 40, 1000, 600));
    EXPECT_EQ(f.container->exclusions().size(), 1);
    // A width of 1 is too small to resize the page layer, which keeps its last geometry, while the
    // input rectangle follows the message. Leaving out `exclusions` clears the earlier ones.
    f.call("layout", args({{"x", 5}, {"y", 5}, {"w", 1}, {"h", 600}, {"visible", true}}));
    EXPECT_EQ(layer->geometry(), QRect(20, 40, 1000, 600));
    EXPECT_EQ(f.container->inputRect(), QRect(5, 5, 1, 600));
    EXPECT_TRUE(f.container->exclusions().isEmpty());
    // Hiding empties the input rectangle and again leaves the layer's geometry alone, so pages are
    // not laid out anew for a hidden state.
    f.call("layout", args({{"x", 5}, {"y", 5}, {"w", 300}, {"h", 300}, {"visible", false}}));
    EXPECT_EQ(layer->geometry(), QRect(20, 40, 1000, 600));
    EXPECT_EQ(f.container->inputRect(), QRect());
    f.call("layout", args({{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 600}, {"visible", true}}));

    for (const char* id : {"a", "b", "c", "plain"}) f.call("create", args({{"id", id}}));
    // A valid origin makes these three office tabs. `plain` is left out on purpose, for the switch
    // without a fade further down.
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(f.call("officeConfigure", args({{"id", id}, {"origin", "http://127.0.0.1:4000"}})).failed());
    }
    // A missing tab gives the same error code as a bad origin, even though this origin is valid.
    EXPECT_EQ(f.call("officeConfigure", args({{"id", "none"}, {"origin", "http://127.0.0.1:4000"}})).code,
              "office_origin_invalid");
    EXPECT_EQ(f.call("officeConfigure", args({{"id", "a"}, {"origin", "http://localhost:4000"}})).message,
              "办公组件地址无效");

    f.call("activate", args({{"id", "a"}}));
    EXPECT_TRUE(onLayer("a"));
    // Office A to B: both stay for the fade, A goes after 0.16 s.
    f.call("activate", args({{"id", "b"}}));
    EXPECT_TRUE(onLayer("a"));
    EXPECT_TRUE(onLayer("b"));
    EXPECT_EQ(f.host->outgoingOfficeView(), f.host->tab("a"));
    clock->advance(159);
    EXPECT_TRUE(onLayer("a"));
    clock->advance(1);
    EXPECT_FALSE(onLayer("a"));
    EXPECT_EQ(f.host->outgoingOfficeView(), nullptr);
    // B to C to A at once: B goes with the second switch, C's removal waits.
    f.call("activate", args({{"id", "c"}}));
    // There is room for one outgoing view. `c` takes that place, so `b` is removed without waiting
    // for its fade, and `c` gets the full 160 ms.
    f.call("activate", args({{"id", "a"}}));
    EXPECT_FALSE(onLayer("b"));
    EXPECT_TRUE(onLayer("c"));
    clock->advance(160);
    EXPECT_FALSE(onLayer("c"));
    EXPECT_TRUE(onLayer("a"));
    // Not both office tabs, or reduced motion: no fade.
    f.call("activate", args({{"id", "plain"}}));
    // Checked without moving the clock: the old tab must be gone as soon as the call returns.
    EXPECT_FALSE(onLayer("a"));
    f.call("activate", args({{"id", "b"}}));
    f.call("activate", args({{"id", "c"}, {"reduceMotion", true}}));
    EXPECT_FALSE(onLayer("b"));

    // Emulated widths centre the tab.
    f.call("emulate", args({{"id", "c"}, {"width", 375}}));
    EXPECT_EQ(f.host->tab("c")->geometry(), QRect(313, 0, 375, 600));
    f.call("emulate", args({{"id", "c"}, {"width", 1200}}));
    EXPECT_EQ(f.host->tab("c")->geometry(), QRect(0, 0, 1000, 600));
    f.call("emulate", args({{"id", "c"}, {"width", 375}}));
    // Leaving out the width ends the emulation and the tab fills the layer again.
    f.call("emulate", args({{"id", "c"}}));
    EXPECT_EQ(f.host->tab("c")->geometry(), QRect(0, 0, 1000, 600));

    // An id without a tab hides everything; its tab made later stays hidden
    // until another activation.
    f.call("activate", args({{"id", "later"}}));
    EXPECT_FALSE(onLayer("c"));
    f.call("create", args({{"id", "later"}}));
    // `later` is already the active id, so activating it again changes nothing. The activation
    // without an id below makes the next one count as a change.
    f.call("activate", args({{"id", "later"}}));
    EXPECT_FALSE(onLayer("later"));
    f.call("activate", Json::object());
    f.call("activate", args({{"id", "later"}}));
    EXPECT_TRUE(onLayer("later"));
    f.call("close", args({{"id", "later"}}));
    EXPECT_EQ(f.host->activeId(), std::nullopt);
    // The other tabs are still open, yet none is a child of the layer. Inactive tabs are taken off
    // it, not merely hidden there.
    EXPECT_EQ(layer->findChildren<KeltoWebView*>().size(), 0);
}

TEST(BrowserHost, SelectionMessagesOnlyInCommentModeAndOfTheOverlaysShape) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("p", testSite().url("/links.html"));
    const char* good =
        R"({"mode": "region", "id": "page", "url": "u", "title": "t", "selector": "#a", "text": "x",
            "captured_at": "2026-01-01T00:00:00.000Z", "bounds": {"x": 0, "y": 0.5, "width": 1, "height": 0.25},
            "viewport": {"width": 1000, "height": 700, "scroll_x": 0, "scroll_y": -3}})";
    // Sends one message followed by a known good closing one, and returns the selections that got
    // through. In comment mode an accepted body therefore gives two and a rejected one gives one.
    // The trailing `, 1` makes each script evaluate to a plain number.
    auto post = [&](const std::string& body) {
        f.events.clear();
        f.evaluate("p", QStringLiteral("(window.webkit.messageHandlers.keltoSelection.postMessage(%1), 1)")
                            .arg(QString::fromStdString(body)));
        // A later message from the page tells when the first has arrived.
        f.evaluate("p",
                   "(window.webkit.messageHandlers.keltoSelection.postMessage({mode: 'element', text: 'end'}), 1)");
        test::spinUntil([&] { return !f.eventsOf("selection").empty() || f.events.size() > 0; }, 2'000);
        // The wait above can end on the first event, so this gives the closing message time to
        // arrive too.
        test::spinFor(200);
        return f.eventsOf("selection");
    };
    EXPECT_TRUE(post(good).empty());  // comment mode off
    f.call("comment", args({{"id", "p"}, {"enabled", true}}));
    const auto sent = post(good);
    ASSERT_EQ(sent.size(), 2u);
    Json expected = Json::parse(good);
    // The id claimed by the page is replaced with the id of the tab that sent the message, so a
    // page cannot speak for another tab.
    expected["id"] = "p";
    EXPECT_EQ(sent[0], expected);

    // Each variant breaks the good message in one place: an unknown key, an unknown mode, a bound
    // above 1, a missing bound, a text where a number belongs, and a number where text belongs.
    // One such error drops the whole message.
    Json withExtra = Json::parse(good);
    withExtra["extra"] = 1;
    Json wrongMode = Json::parse(good);
    wrongMode["mode"] = "page";
    Json outside = Json::parse(good);
    outside["bounds"]["x"] = 1.5;
    Json shortBounds = Json::parse(good);
    shortBounds["bounds"].erase("height");
    Json textViewport = Json::parse(good);
    textViewport["viewport"]["width"] = "wide";
    Json numberText = Json::parse(good);
    numberText["text"] = 3;
    for (const Json& bad : {withExtra, wrongMode, outside, shortBounds, textViewport, numberText}) {
        EXPECT_EQ(post(bad.dump()).size(), 1u) << bad.dump();  // only the closing one
    }
    // The frame has no handlers of its own.
    EXPECT_EQ(f.evaluate("p", "document.getElementById('frame').contentWindow.webkit === undefined"), "true");
}
