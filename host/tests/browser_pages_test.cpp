#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <functional>
#include <set>

#include <sys/xattr.h>

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_downloads.h"
#include "host/kelto_page_dialogs.h"
#include "host/kelto_web_view.h"
#include "host/tests/browser_test_support.h"

using namespace kelto;
using test::args;
using test::BrowserFixture;
using test::testSite;

namespace {

QString site(const char* path) { return testSite().url(QString::fromLatin1(path)); }

QString pagesDir() { return test::sourceDir() + QStringLiteral("/host/tests/pages"); }

// Acts on the page dialog once it shows. The dialog's loop runs inside the
// page's call, so the test's own code is not running then: a timer is.
void onDialog(std::function<void(QMessageBox*)> act) {
    // The timer has no parent. It stops and deletes itself once it has found a visible box, so
    // each call to onDialog handles one dialog.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Boxes are found by object name among the descendants of top-level widgets.
            // findChildren leaves out the widget it is called on, so a box is only found here if
            // it has a parent.
            for (auto* box : widget->findChildren<QMessageBox*>(QStringLiteral("kelto-page-dialog"))) {
                // A box that was already answered can linger hidden until it is deleted, and it
                // must not be taken for the new one.
                if (!box->isVisible()) continue;
                // Stopped before act runs, because act may spin the event loop and the timer would
                // then fire a second time. deleteLater rather than delete, since this lambda, and
                // act within it, belong to the connection on that timer.
                poll->stop();
                poll->deleteLater();
                act(box);
                // act may have deleted the box or its window, so neither widget list may be walked
                // any further.
                return;
            }
        }
    });
    poll->start();
}

void press(QMessageBox* box, const char* button) {
    // The assertion below leaves only this helper when the button is missing, not the test that
    // called it. The dialog would then stay open and the caller's wait would run out.
    auto* found = box->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(found, nullptr) << button;
    found->click();
}

}  // namespace

// ----- popups

TEST(BrowserPopups, OpenAsTabsNumberedAcrossTheHost) {
    // Declared before the fixture here and in the other tests, so it is destroyed after it and the
    // home outlasts the host.
    test::TempHome home;
    BrowserFixture f;
    f.openTab("a", site("/popups.html"));
    f.openTab("b", site("/popups.html"), false);
    const std::string one = site("/title?t=one").toStdString();
    // evaluate gives the result as JSON text: a boolean reads back as true, and a string keeps its
    // quotes, as with "object" further down.
    EXPECT_EQ(f.evaluate("a", QStringLiteral("openAt('%1')").arg(site("/title?t=one"))), "true");
    // Waiting for the first event before the second popup is requested fixes the order, and with
    // it the numbers.
    ASSERT_TRUE(test::spinUntil([&] { return f.eventsOf("opened").size() == 1; }));
    EXPECT_EQ(f.evaluate("b", QStringLiteral("openAt('%1')").arg(site("/title?t=two"))), "true");
    ASSERT_TRUE(test::spinUntil([&] { return f.eventsOf("opened").size() == 2; }));
    const auto opened = f.eventsOf("opened");
    EXPECT_EQ(opened[0], (Json{{"id", "a.opened-1"}, {"opener", "a"}, {"url", one}}));
    // The counter belongs to the host and not to the opener: this is the first popup of b, yet it
    // gets number 2 because a has already used 1.
    EXPECT_EQ(opened[1]["id"], "b.opened-2");
    EXPECT_EQ(opened[1]["opener"], "b");

    // The popup is an ordinary tab, not shown, on its opener's profile and
    // with the page set of every tab.
    KeltoWebView* popup = f.host->tab("a.opened-1");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->page()->profile(), f.host->tab("a")->page()->profile());
    EXPECT_NE(popup->page()->profile(), nullptr);
    EXPECT_EQ(f.host->activeId(), std::optional<QString>("a"));
    // The title shows that the popup's page has loaded, so the script below runs in that page and
    // not in an empty one.
    ASSERT_TRUE(test::spinUntil([&] { return popup->title() == "one"; }, 20'000));
    EXPECT_EQ(f.evaluate("a.opened-1", "typeof window.webkit.messageHandlers.keltoSelection"), "\"object\"");

    // A popup without an address, from the popup itself.
    EXPECT_EQ(f.evaluate("a.opened-1", "!!window.open()"), "true");
    ASSERT_TRUE(test::spinUntil([&] { return f.eventsOf("opened").size() == 3; }));
    // An id is the opener's id, then ".opened-" and the next number. For a popup of a popup the
    // parts add up: a.opened-1 opens a.opened-1.opened-3. Without an address the url is an empty
    // string, not a missing key.
    EXPECT_EQ(f.eventsOf("opened")[2], (Json{{"id", "a.opened-1.opened-3"}, {"opener", "a.opened-1"}, {"url", ""}}));
    EXPECT_NE(f.host->tab("a.opened-1.opened-3"), nullptr);

    // Closing the opener leaves its popup open.
    f.call("close", args({{"id", "a"}}));
    EXPECT_NE(f.host->tab("a.opened-1"), nullptr);
}

// Two kinds of tab are covered: a file tab limited to a root folder, which may open pages inside
// that folder only, and an office tab, which may open nothing, not even a page of its own origin.
TEST(BrowserPopups, RefusedAddressesAndOfficeTabsOpenNothing) {
    test::TempHome home;
    BrowserFixture f;
    const QString root = pagesDir() + "/popup-root";
    f.call("create", args({{"id", "p"}, {"root", root.toStdString()}}));
    const auto loaded = f.call(
        "navigate", args({{"id", "p"}, {"url", QUrl::fromLocalFile(root + "/opener.html").toString().toStdString()}}));
    ASSERT_FALSE(loaded.failed()) << test::describe(loaded);
    // The page gets a window object either way; only the host knows.
    f.evaluate("p", "openAt('../popup-outside.html')");
    f.evaluate("p", "openAt('kelto-test://page')");
    // The allowed address comes last, so its event marks the point where the two refused requests
    // have been made as well.
    f.evaluate("p", "openAt('inside.html')");
    ASSERT_TRUE(test::spinUntil([&] { return !f.eventsOf("opened").empty(); }));
    // Gives a late event for a refused address time to arrive before the count is taken.
    test::spinFor(300);
    const auto opened = f.eventsOf("opened");
    ASSERT_EQ(opened.size(), 1u);
    // A refused request does not use up a number.
    EXPECT_EQ(opened[0]["id"], "p.opened-1");
    EXPECT_EQ(opened[0]["url"], QUrl::fromLocalFile(root + "/inside.html").toString().toStdString());
    // The popup is held to the same root folder as its opener, so opening a tab does not widen
    // what the page can reach.
    EXPECT_EQ(f.host->tab("p.opened-1")->fileRoot, f.host->tab("p")->fileRoot);

    f.call("create", args({{"id", "o"}}));
    ASSERT_FALSE(
        f.call("officeConfigure", args({{"id", "o"}, {"origin", test::officeSite().origin().toStdString()}})).failed());
    ASSERT_FALSE(f.call("navigate",
                        args({{"id", "o"}, {"url", test::officeSite().url("/kelto-office-host.html").toStdString()}}))
                     .failed());
    f.evaluate("o", "!!window.open('/kelto-office-host.html')");
    f.evaluate("o", "!!window.open()");
    test::spinFor(300);
    // Still the one event of the file tab. The three tabs counted below are p, p.opened-1 and o.
    EXPECT_EQ(f.eventsOf("opened").size(), 1u);
    EXPECT_EQ(f.host->tabs().size(), 3u);
}

// ----- page dialogs

TEST(BrowserDialogs, AnswersFollowTheButtonThatClosedThem) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("d", site("/dialogs.html"));
    struct Case {
        const char* kind;
        const char* typed;  // into the prompt's field, replacing its text
        const char* button;
        const char* answer;
    };
    // An alert has no answer and reads back as empty text. The others read back as JSON, so a
    // prompt's text has quotes and a cancelled prompt is null, even when something was typed.
    const Case cases[] = {
        {"alert", nullptr, "kelto-page-dialog-ok", ""},
        {"confirm", nullptr, "kelto-page-dialog-ok", "true"},
        {"confirm", nullptr, "kelto-page-dialog-cancel", "false"},
        {"prompt", nullptr, "kelto-page-dialog-ok", "\"given\""},
        {"prompt", "typed", "kelto-page-dialog-ok", "\"typed\""},
        {"prompt", "typed", "kelto-page-dialog-cancel", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.button);
        // Resets what the previous case left behind, so that an old answer cannot pass for the new
        // one. The closing 1 is the value of the whole comma expression.
        f.evaluate("d", "(window.asked = false, window.answer = 'unset', 1)");
        QString heading, message, field;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        // Must be set up before the script runs. The lambda refers to locals of this loop pass,
        // and it runs inside the spinUntil below while they are still alive.
        onDialog([&](QMessageBox* box) {
            heading = box->text();
            message = box->informativeText();
            parent = box->parentWidget();
            modality = box->windowModality();
            if (auto* edit = box->findChild<QLineEdit*>("kelto-page-dialog-field")) {
                field = edit->text();
                EXPECT_EQ(edit->size(), QSize(250, 24));
                if (c.typed) {
                    edit->clear();
                    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
                }
            }
            // An alert offers only the OK button; confirm and prompt must have both.
            EXPECT_EQ(box->findChild<QPushButton*>("kelto-page-dialog-cancel") != nullptr,
                      std::string(c.kind) != "alert");
            press(box, c.button);
        });
        // runJavaScript returns at once, unlike the page's ask call, which is held up until the
        // dialog closes. The dialog is then answered while the loop below spins.
        f.host->tab("d")->page()->runJavaScript(QStringLiteral("ask('%1', 'Sure?', 'given')").arg(c.kind));
        ASSERT_TRUE(test::spinUntil([&] { return f.evaluate("d", "window.asked") == "true"; }, 20'000));
        EXPECT_EQ(f.evaluate("d", "window.answer"), c.answer);
        // The heading is the bare host of the page's address, without scheme or port.
        EXPECT_EQ(heading, "127.0.0.1");
        EXPECT_EQ(message, "Sure?");
        EXPECT_EQ(parent, f.window.get());
        EXPECT_EQ(modality, Qt::WindowModal);
        // field was read before any typing, so it holds the default text in all three prompt
        // cases.
        if (std::string(c.kind) == "prompt") {
            EXPECT_EQ(field, "given");
        }
    }
}

TEST(BrowserDialogs, DismissedAnswers) {
    // Closed from outside: confirm false and prompt no value, typed or not.
    QWidget window;
    window.show();
    KeltoPageDialogs dialogs([&] { return &window; });
    // confirm runs its own loop and returns only when the box closes, so the dismissal has to be
    // queued first and comes from the timer inside that loop.
    onDialog([&](QMessageBox*) { dialogs.dismissAll(); });
    EXPECT_FALSE(dialogs.confirm(QUrl("https://example.com/"), "Sure?"));
    QString heading;
    onDialog([&](QMessageBox* box) {
        heading = box->text();
        // Text that was typed must not leak out as an answer: only the OK button turns it into a
        // value.
        box->findChild<QLineEdit*>()->setText("typed");
        dialogs.dismissAll();
    });
    EXPECT_EQ(dialogs.prompt(QUrl(), "Name?", "given"), std::nullopt);
    // An origin without a host is named generically.
    EXPECT_EQ(heading, "网页");
    // The window going takes its dialog with it.
    auto* doomed = new QWidget;
    doomed->show();
    KeltoPageDialogs orphaned([&] { return doomed; });
    // Deleting the window also deletes the box, its child, while confirm is still waiting on it.
    // The call must come back with false and must not touch the box again.
    onDialog([&](QMessageBox*) { delete doomed; });
    EXPECT_FALSE(orphaned.confirm(QUrl(), "Sure?"));
}

// Closing from inside the dialog's loop means that code of the page's call is still on the stack.
// The tab therefore has to live on until that call has returned, and only then go. Both ways of
// closing are tried: the one tab, and the whole host.
TEST(BrowserDialogs, ClosingTheTabOrHostDuringOneKeepsThePageUntilItReturns) {
    for (const bool wholeHost : {false, true}) {
        SCOPED_TRACE(wholeHost ? "host" : "tab");
        test::TempHome home;
        BrowserFixture f;
        f.openTab("d", site("/dialogs.html"));
        // A QPointer turns null when its object is deleted, which is how the test sees when the
        // view really goes.
        QPointer<KeltoWebView> view = f.host->tab("d");
        bool closed = false;
        bool aliveAfterClose = false;
        QPointer<QMessageBox> shown;
        onDialog([&](QMessageBox* box) {
            shown = box;
            if (wholeHost) {
                delete f.host;
                f.host = nullptr;
            } else {
                f.call("close", args({{"id", "d"}}));
            }
            closed = true;
            // Still inside the page's dialog call: the tab must not be gone.
            aliveAfterClose = !view.isNull();
        });
        view->page()->runJavaScript("ask('confirm', 'Sure?')");
        // Waits for both: the close was carried out in the dialog, and the view was deleted at
        // some later time. aliveAfterClose then proves the order.
        ASSERT_TRUE(test::spinUntil([&] { return closed && view.isNull(); }, 20'000));
        EXPECT_TRUE(aliveAfterClose);
        // The box may already be deleted or just hidden; either counts as closed.
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        if (!wholeHost) {
            EXPECT_EQ(f.host->tab("d"), nullptr);
        }
    }
}

TEST(BrowserDialogs, AWindowGoingDuringOneTakesThePageOnlyAfterwards) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("d", site("/dialogs.html"));
    // The page is tracked and not the view, since the view is destroyed along with the window
    // while the page has to outlast it until the dialog's call returns.
    QPointer<QWebEnginePage> page = f.host->tab("d")->page();
    bool gone = false;
    bool pageKept = false;
    onDialog([&](QMessageBox*) {
        // The tab is a child of the window's page layer and goes with it.
        f.window.reset();
        gone = true;
        pageKept = !page.isNull();
    });
    page->runJavaScript("ask('confirm', 'Sure?')");
    ASSERT_TRUE(test::spinUntil([&] { return gone && page.isNull(); }, 20'000));
    EXPECT_TRUE(pageKept);
    // The host itself is still there, but must have dropped the tab whose view went with the
    // window.
    EXPECT_TRUE(f.host->tabs().empty());
}

TEST(BrowserDialogs, PicturesInBothSchemes) {
    const QString dir = test::artifactDir("browser");
    for (const bool dark : {false, true}) {
        // Set before the window and the boxes are made, so that they are built under the scheme
        // being pictured.
        desktopsettings::setOverride("org.gnome.desktop.interface", "color-scheme",
                                     dark ? QStringLiteral("prefer-dark") : QStringLiteral("default"));
        QWidget window;
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const std::pair<KeltoPageDialogs::Kind, const char*> kinds[] = {{KeltoPageDialogs::Kind::Alert, "alert"},
                                                                        {KeltoPageDialogs::Kind::Confirm, "confirm"},
                                                                        {KeltoPageDialogs::Kind::Prompt, "prompt"}};
        for (const auto& [kind, name] : kinds) {
            // build only makes the box. Shown with show() it does not block, so it can be grabbed
            // right here without a timer.
            auto box = KeltoPageDialogs::build(&window, kind, QUrl("https://docs.example.com/page"),
                                               QStringLiteral("要离开此页面吗？未保存的更改将会丢失。"),
                                               QStringLiteral("默认文字"));
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
            const QImage picture = box->grab().toImage();
            const QColor corner = picture.pixelColor(4, 4);
            // Lightness runs from 0 to 255, so 128 splits it in the middle: a background near the
            // corner must fall below it in the dark scheme and at or above it in the light one.
            EXPECT_EQ(corner.lightness() < 128, dark) << name;
            EXPECT_TRUE(picture.save(QStringLiteral("%1/page-dialog-%2-%3.png")
                                         .arg(dir, QString::fromLatin1(name), dark ? "dark" : "light")));
        }
    }
    desktopsettings::clearOverrides();
}

// ----- downloads

namespace {

// Starts a download the way a page's link does.
void download(BrowserFixture& f, const QString& id, const QString& path) {
    // The download attribute asks for a download instead of a navigation, and left empty it leaves
    // the name to the server. A path such as /download?name=a.txt resolves against the page's own
    // address. It is placed between single quotes, so it must not contain one.
    f.evaluate(id, QStringLiteral("(() => { const a = document.createElement('a'); a.href = '%1'; a.download = '';"
                                  " document.body.append(a); a.click(); a.remove(); return 1; })()")
                       .arg(path));
}

// Keeps the events in the order they came, so index 0 is the earliest with that status.
std::vector<Json> downloadsWith(const BrowserFixture& f, const char* status) {
    std::vector<Json> found;
    for (const Json& e : f.eventsOf("download")) {
        if (e["status"] == status) found.push_back(e);
    }
    return found;
}

// No value means that the call failed: the file or attribute is missing, the file system has no
// such attributes, or the value exceeds 4096 bytes. An attribute that exists but is empty gives an
// empty array instead.
std::optional<QByteArray> attribute(const QString& path, const char* name) {
    char buffer[4096];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, buffer, sizeof buffer);
    if (size < 0) return std::nullopt;
    return QByteArray(buffer, int(size));
}

// Whether the file system under `dir` keeps user attributes.
bool keepsUserAttributes(const QString& dir) {
    const QString probe = dir + "/.probe";
    test::writeFile(probe, "x");
    // Support depends on the file system, so it is tried on a real file in the folder. The length
    // 1 leaves out the terminating zero, and flag 0 creates or replaces.
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.kelto.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

}  // namespace

TEST(BrowserDownloads, NameChoice) {
    struct Case {
        const char* suggested;
        std::set<QString> taken;
        const char* chosen;
    };
    // The number goes before the last dot only, so archive.tar.gz becomes archive.tar 2.gz, and a
    // leading dot does not start an extension. Counting begins at 2 and takes the first free name.
    // Just the part after the last slash is used; if that is empty or "..", the name is download,
    // which is numbered like the others when taken.
    const Case cases[] = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a 2.txt"},
        {"a.txt", {"a.txt", "a 2.txt"}, "a 3.txt"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
        {"README", {"README"}, "README 2"},
        {".profile", {".profile"}, ".profile 2"},
        {"../../x.sh", {}, "x.sh"},
        {"dir/sub/", {}, "download"},
        {"..", {}, "download"},
        {"", {"download"}, "download 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeltoDownloads::chooseName(c.suggested, [&](const QString& n) { return c.taken.count(n) != 0; }),
                  c.chosen)
            << c.suggested;
    }
}

TEST(BrowserDownloads, OccupiedCountsDanglingLinks) {
    QTemporaryDir dir;
    test::writeFile(dir.filePath("file"), "x");
    // Makes a symbolic link whose target does not exist. A plain existence check follows the link
    // and reports nothing there, though the name is in use.
    QFile::link(dir.filePath("nowhere"), dir.filePath("dangling"));
    EXPECT_TRUE(KeltoDownloads::occupied(dir.filePath("file")));
    EXPECT_TRUE(KeltoDownloads::occupied(dir.filePath("dangling")));
    EXPECT_FALSE(KeltoDownloads::occupied(dir.filePath("free")));
}

TEST(BrowserDownloads, SameNameThreeTimesIntoTheDownloadsFolder) {
    test::TempHome home;
    const QString folder = home.file("Downloads");
    ASSERT_EQ(KeltoDownloads::folder(), folder);
    BrowserFixture f;
    f.openTab("t", site("/title?t=downloads"));
    for (int n = 1; n <= 3; ++n) {
        download(f, "t", "/download?name=a.txt");
        // Each download is finished before the next begins, so the names and the order of events
        // are fixed.
        ASSERT_TRUE(test::spinUntil([&] { return downloadsWith(f, "finished").size() == size_t(n); }, 20'000)) << n;
    }
    const char* names[] = {"a.txt", "a 2.txt", "a 3.txt"};
    const auto events = f.eventsOf("download");
    // Two events for each of the three downloads: started at 2 * i and finished at 2 * i + 1, so
    // the second file has events 2 and 3.
    ASSERT_EQ(events.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string path = (folder + "/" + names[i]).toStdString();
        for (const auto& [event, status] : {std::pair{events[2 * i], "started"}, {events[2 * i + 1], "finished"}}) {
            // Both events carry the same name and path, so the numbered name is already settled
            // when the download starts.
            EXPECT_EQ(event, (Json{{"id", "t"}, {"name", names[i]}, {"path", path}, {"status", status}}));
        }
        EXPECT_EQ(test::readFile(folder + "/" + names[i]), "kelto 1\n");
    }
    // Ends the test as skipped. The checks on names, events and contents have already run by then.
    if (!keepsUserAttributes(folder)) GTEST_SKIP() << "the file system keeps no user attributes";
    // The recorded origin is the full address that was requested, query included, also for a file
    // whose name was changed.
    EXPECT_EQ(attribute(folder + "/a 2.txt", "user.xdg.origin.url"), site("/download?name=a.txt").toUtf8());
    EXPECT_EQ(attribute(folder + "/a 2.txt", "user.xdg.publisher"), QByteArray("Kelto"));
}

TEST(BrowserDownloads, FolderPartsOfTheNameAreDropped) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("t", site("/title?t=downloads"));
    download(f, "t", "/download?name=../../x.sh");
    ASSERT_TRUE(test::spinUntil([&] { return !downloadsWith(f, "finished").empty(); }, 20'000));
    EXPECT_EQ(downloadsWith(f, "finished")[0]["path"], home.file("Downloads/x.sh").toStdString());
    QStringList found;
    // Searches the whole home, hidden files included, and goes by content instead of name, so a
    // stray copy would show up under any name.
    QDirIterator all(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (test::readFile(path) == "kelto 1\n") found << path;
    }
    EXPECT_EQ(found, QStringList{home.file("Downloads/x.sh")});
}

TEST(BrowserDownloads, TwoOfOneNameAtOnceGetTwoFiles) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("t", site("/title?t=downloads"));
    download(f, "t", "/download-slow?name=b.txt");
    // Requested without waiting for the first, so the second name must be chosen while b.txt is
    // not yet complete. Looking at finished files alone would give both the same name.
    download(f, "t", "/download-slow?name=b.txt");
    ASSERT_TRUE(test::spinUntil([&] { return downloadsWith(f, "finished").size() == 2; }, 20'000));
    std::set<std::string> names;
    for (const Json& e : downloadsWith(f, "finished")) names.insert(e["name"].get<std::string>());
    // Compared as a set, because either transfer may finish first.
    EXPECT_EQ(names, (std::set<std::string>{"b.txt", "b 2.txt"}));
    EXPECT_EQ(test::readFile(home.file("Downloads/b.txt")), "kelto 2\n");
    EXPECT_EQ(test::readFile(home.file("Downloads/b 2.txt")), "kelto 2\n");
}

TEST(BrowserDownloads, ACutOffTransferFailsAndLeavesItsPart) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("t", site("/title?t=downloads"));
    download(f, "t", "/download-cut");
    ASSERT_TRUE(test::spinUntil([&] { return !downloadsWith(f, "failed").empty(); }, 30'000));
    const Json failed = downloadsWith(f, "failed")[0];
    const std::string path = home.file("Downloads/cut.bin").toStdString();
    EXPECT_EQ(failed, (Json{{"id", "t"},
                            {"name", "cut.bin"},
                            {"path", path},
                            {"status", "failed"},
                            {"message", "The download was cut off before it was complete"}}));
    EXPECT_TRUE(downloadsWith(f, "finished").empty());
    const QString part = home.file("Downloads/cut.bin.download");
    // The data that did arrive stays in a file named after the target with .download added, here
    // at least 1024 bytes.
    EXPECT_GE(QFileInfo(part).size(), 1024);

    // The next download of that name leaves the part alone.
    download(f, "t", "/download?name=cut.bin");
    ASSERT_TRUE(test::spinUntil([&] { return !downloadsWith(f, "finished").empty(); }, 20'000));
    // cut.bin never finished, but its part still holds the name, so the new download moves on to
    // cut 2.bin instead of writing over the part.
    EXPECT_EQ(downloadsWith(f, "finished")[0]["name"], "cut 2.bin");
    EXPECT_GE(QFileInfo(part).size(), 1024);
}

TEST(BrowserDownloads, OfficeTabsDownloadNothing) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "o"}}));
    ASSERT_FALSE(
        f.call("officeConfigure", args({{"id", "o"}, {"origin", test::officeSite().origin().toStdString()}})).failed());
    ASSERT_FALSE(f.call("navigate",
                        args({{"id", "o"}, {"url", test::officeSite().url("/kelto-office-host.html").toStdString()}}))
                     .failed());
    // Asks the page object directly, so the refusal is tested without relying on a script or link
    // in the office page.
    f.host->tab("o")->page()->download(QUrl(site("/download?name=a.txt")));
    // No event is expected, so there is nothing to wait for. The time lets a wrongly accepted
    // download announce itself and write its file.
    test::spinFor(1500);
    EXPECT_TRUE(f.eventsOf("download").empty());
    EXPECT_FALSE(QFileInfo::exists(home.file("Downloads/a.txt")));
}
