/*
 * Runs real web pages inside the browser host and checks who receives presses, shortcuts and the
 * keyboard: the page, or the interface lying over it. A test makes its TempHome first, then a
 * fixture, drives the host by method name through call(), and sends input with QTest or the host's
 * harness methods. Results come back on two paths, the page's own window.seen list, read by
 * running script, and the events the host sent to the interface. Pages answer late, so an expected
 * effect is polled for, while an effect that must not happen gets a fixed wait. The last test
 * builds the main window itself instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"
#include "host/main_flutter_window.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_web_view.h"
#include "host/tests/browser_test_support.h"

using namespace kelto;
using test::args;
using test::BrowserEvent;
using test::BrowserFixture;
using test::officeSite;
using test::testSite;

namespace {

// What the keys page saw, as one text.
QString seen(BrowserFixture& f, const char* id = "k") { return f.evaluate(id, "window.seen.join(' ')"); }

// focusWidget() is null while no window of the application is active, which counts as no focus
// here. isAncestorOf() does not count a widget as its own ancestor, hence the separate equality
// test. Descendants must count because a web view hands its focus to an inner widget.
bool focusIn(const QWidget* area) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == area || area->isAncestorOf(focus));
}

// Opens the keys page and leaves it ready for real input. The window has to be active before a
// test looks at focus, since focusIn() can't be true otherwise, and the page has to take input
// before a single click can be relied on. The constructor uses EXPECT because GoogleTest's ASSERT
// macros can't be used in one.
struct KeysPage : BrowserFixture {
    KeysPage() {
        openTab("k", testSite().url("/keys.html"));
        call("input", args({{"enabled", true}}));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        waitUntilInteractive("k", window->windowHandle());
    }
    QWindow* handle() { return window->windowHandle(); }
};

}  // namespace

// Compares two answers for the same point: what hitTest says and where a real click ends up. The
// two must agree, or the interface and the page would disagree about who owns a press.
TEST(BrowserInput, PointerReachesThePageOnlyWhereTheRuleSays) {
    test::TempHome home;
    KeysPage f;
    // The page starts at 0,0, so window and page coordinates are equal and a click at 400,300 is
    // logged as press:400,300. An exclusion is x, y, width and height, so this one covers the top
    // left 200 by 100 pixels.
    f.call("layout", args({{"x", 0},
                           {"y", 0},
                           {"w", 1000},
                           {"h", 700},
                           {"visible", true},
                           {"exclusions", Json::parse("[[0, 0, 200, 100]]")}}));
    // The point 400,300 comes twice, with input on and off, so the switch alone accounts for the
    // different outcome.
    struct Case {
        QPoint at;
        bool input;
        const char* hit;
        bool reaches;
    };
    const QList<Case> cases = {
        {{400, 300}, true, "page", true},
        {{50, 50}, true, "flutter", false},  // in the exclusion
        {{400, 300}, false, "flutter", false},
    };
    for (const Case& c : cases) {
        f.call("input", args({{"enabled", c.input}}));
        // Empties the list inside the page so that a press from an earlier case can't satisfy this
        // one. Taking the length makes the script answer a plain number.
        f.evaluate("k", "(window.seen = []).length");
        EXPECT_EQ(*f.call("hitTest", args({{"x", c.at.x()}, {"y", c.at.y()}})).value, c.hit);
        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, c.at);
        const QString expected = QStringLiteral("press:%1,%2").arg(c.at.x()).arg(c.at.y());
        if (c.reaches) {
            // The page handles the press in its own time, after mouseClick has returned, so its
            // list is polled for up to ten seconds.
            EXPECT_TRUE(test::spinUntil([&] { return seen(f).contains(expected); }, 10'000))
                << "seen: " << seen(f).toStdString();
            EXPECT_TRUE(focusIn(f.host->tab("k")));
        } else {
            // Nothing signals a press that was held back, so the test gives a wrongly delivered
            // one 300 ms to show up.
            test::spinFor(300);
            EXPECT_FALSE(seen(f).contains("press")) << c.at.x() << "," << c.at.y();
        }
    }
    // Hover and wheel through the window reach the page too.
    f.call("input", args({{"enabled", true}}));
    // The last case left input switched off, which is why it is switched on again just before. The
    // move comes from QTest and the wheel from the host's own harness method.
    QTest::mouseMove(f.handle(), QPoint(500, 400));
    f.call("harnessMouse", args({{"x", 500}, {"y", 400}, {"kind", "scroll"}}));
    EXPECT_TRUE(test::spinUntil([&] { return seen(f).contains("wheel:") && seen(f).contains("move"); }, 10'000))
        << seen(f).toStdString();
    // A point outside the 1000 by 700 page area belongs to neither side, and that answer differs
    // from "flutter".
    EXPECT_EQ(*f.call("hitTest", args({{"x", 2000}, {"y", 2000}})).value, "none");

    // "screenshot" answers the page as PNG bytes.
    const auto shot = f.call("screenshot", args({{"id", "k"}}));
    // The bytes travel as a binary JSON value, not as text, so the kind is asserted before
    // get_binary() is called.
    ASSERT_TRUE(shot.value && shot.value->is_binary()) << test::describe(shot);
    const auto& bytes = shot.value->get_binary();
    const QImage image =
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "PNG");
    ASSERT_FALSE(image.isNull());
    // The picture is in device pixels: at a ratio of 2, a tab of 1000 by 700 gives 2000 by 1400.
    EXPECT_EQ(image.size(), f.host->tab("k")->size() * f.host->tab("k")->devicePixelRatioF());
    // A picture of the right size could still be blank, so one pixel is compared with the colour
    // expected there. At 1000 by 700 it is the pixel at 500,680.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 20), QColor(0x2f, 0x7d, 0xe1));
}

// A key the interface claims must turn into one "shortcut" event and stay hidden from the page,
// while other combinations go to the page and make no event.
TEST(BrowserInput, ShortcutsGoToTheInterfaceFirst) {
    test::TempHome home;
    KeysPage f;
    int windowShortcuts = 0;
    // A rival for the same keys. Qt offers a key to matching shortcuts before the focused widget
    // gets it as a press, unless the widget accepts the override event, so the count staying at 0
    // shows that the window's shortcut did not win.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), f.window.get());
    QObject::connect(close, &QShortcut::activated, [&] { ++windowShortcuts; });
    // Keys go to the widget that has the focus, so the page is clicked first and the cases start
    // only once it holds the keyboard.
    QTest::mouseClick(f.handle(), Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_TRUE(test::spinUntil([&] { return focusIn(f.host->tab("k")); }));
    EXPECT_FALSE(f.eventsOf("focus").empty());

    // A null shortcut means that no event may be sent. Exactly one side is expected to get the key
    // in each case below.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* pageSees;  // empty: the page sees nothing
        const char* shortcut;
    };
    const QList<Case> ordinary = {
        {Qt::Key_W, Qt::ControlModifier, "", "w"},
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "down:ctrl+shift+w", nullptr},
        {Qt::Key_W, Qt::AltModifier, "down:alt+w", nullptr},
        {Qt::Key_S, Qt::ControlModifier, "down:ctrl+s", nullptr},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "", "["},
    };
    // Takes the cases as a parameter so that the same checks can run again after the tab's
    // claimsSaveShortcut has changed.
    auto run = [&](const QList<Case>& cases) {
        for (const Case& c : cases) {
            f.evaluate("k", "(window.seen = []).length");
            // Both records are emptied before the key: the page's list above and the host's events
            // here.
            f.events.clear();
            QTest::keyClick(f.handle(), c.key, c.modifiers);
            if (*c.pageSees) {
                EXPECT_TRUE(test::spinUntil([&] { return seen(f).contains(c.pageSees); }, 10'000))
                    << c.pageSees << " / " << seen(f).toStdString();
            } else {
                test::spinFor(300);
                // The page logs a key after its modifiers, as in down:ctrl+shift+w, so looking for
                // "+w" finds it under any of them. For these keys Qt's key code equals the
                // character code, and toLower() leaves the bracket as it is.
                EXPECT_FALSE(seen(f).contains(QStringLiteral("+%1").arg(QChar(c.key).toLower())))
                    << seen(f).toStdString();
            }
            const auto shortcuts = f.eventsOf("shortcut");
            if (c.shortcut) {
                // Exactly one, so a key reported on both its press and its release would fail.
                // ASSERT leaves just this lambda: the remaining cases of the run are skipped and
                // the test goes on after it.
                ASSERT_EQ(shortcuts.size(), 1u) << c.shortcut;
                EXPECT_EQ(shortcuts[0], Json({{"id", "k"}, {"key", c.shortcut}}));
            } else {
                EXPECT_TRUE(shortcuts.empty()) << c.pageSees;
            }
        }
    };
    run(ordinary);
    EXPECT_EQ(windowShortcuts, 0);
    // An office tab claims Control+S as well.
    f.host->tab("k")->claimsSaveShortcut = true;
    // The same key went to the page in the run above, where this tab did not claim it.
    run({{Qt::Key_S, Qt::ControlModifier, "", "s"}});
}

// Checks the host's own harness input: a press answers with the class name of what it hit, and
// typed text must arrive both as key events and as characters in the page's field.
TEST(BrowserInput, HarnessKeysAndPresses) {
    test::TempHome home;
    KeysPage f;
    KeltoWebView* tab = f.host->tab("k");
    // This press has to land on the page's text field, because the keys sent below are expected to
    // end up there.
    EXPECT_EQ(*f.call("harnessPress", args({{"x", 300}, {"y", 40}})).value, "QQuickWidget");
    ASSERT_TRUE(test::spinUntil([&] { return focusIn(tab); }));
    // Notes key events on their way to the page. Returning false lets them pass on; returning true
    // would swallow them and the field would stay empty.
    struct Recorder : QObject {
        std::vector<std::pair<QEvent::Type, quint32>> keys;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                keys.emplace_back(e->type(), static_cast<QKeyEvent*>(e)->nativeVirtualKey());
            }
            return false;
        }
    } recorder;
    // The web view's focus proxy is the widget that receives the keys, so a filter on the tab
    // itself would miss them. Qt drops the filter when the recorder is destroyed.
    tab->focusProxy()->installEventFilter(&recorder);
    f.call("harnessKeys", args({{"text", "abcq"}}));
    // Press and release for a, b, c and q in turn. The q carries the same native code as the a,
    // yet the field below must read abcq, so the character can't be taken from the code alone.
    const std::vector<std::pair<QEvent::Type, quint32>> expected = {
        {QEvent::KeyPress, 0}, {QEvent::KeyRelease, 0}, {QEvent::KeyPress, 11}, {QEvent::KeyRelease, 11},
        {QEvent::KeyPress, 8}, {QEvent::KeyRelease, 8}, {QEvent::KeyPress, 0},  {QEvent::KeyRelease, 0}};
    EXPECT_EQ(recorder.keys, expected);
    EXPECT_TRUE(test::spinUntil([&] {
        // evaluate() answers JSON text, so the quotation marks belong to the expected value.
        return f.evaluate("k", "document.getElementById('field').value") == "\"abcq\"";
    })) << f.evaluate("k", "document.getElementById('field').value").toStdString();
    // A press that hits nothing still succeeds: the answer holds a value, and that value is JSON
    // null.
    EXPECT_TRUE(f.call("harnessPress", args({{"x", 5000}, {"y", 5000}})).value->is_null());
}

// Follows the keyboard between page and interface through reclaimKeyboard, focusPage,
// focusFlutter, the input switch and the time in which an agent acts.
TEST(BrowserInput, KeyboardHandOvers) {
    test::TempHome home;
    KeysPage f;
    auto* button = new QPushButton("button", f.ui);
    auto* field = new QLineEdit(f.ui);
    button->setGeometry(0, 0, 100, 30);
    field->setGeometry(0, 40, 100, 30);
    button->show();
    field->show();
    // From here the clock moves by advance() alone, so the time limits are met exactly however
    // slow the machine is.
    test::ScopedManualClock clock;
    KeltoWebView* tab = f.host->tab("k");

    struct Case {
        QWidget* interfaceFocus;
        qint64 afterMs;
        bool reclaimed;
    };
    // The page gets the keyboard back from a button after 1000 ms but no longer after 2000 ms, so
    // the limit lies between them. A text field keeps it even at 1000 ms, since the user may be
    // typing there.
    const QList<Case> cases = {{button, 1000, true}, {button, 2000, false}, {field, 1000, false}};
    for (const Case& c : cases) {
        // Every round starts with the keyboard in the page, because only a loss of focus can be
        // reclaimed.
        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, QPoint(400, 300));
        ASSERT_TRUE(test::spinUntil([&] { return focusIn(tab); }));
        c.interfaceFocus->setFocus();
        clock->advance(c.afterMs);
        f.call("reclaimKeyboard", args({{"id", "k"}}));
        EXPECT_EQ(focusIn(tab), c.reclaimed) << c.afterMs;
    }

    f.call("focusPage");
    EXPECT_TRUE(focusIn(tab));
    f.call("focusFlutter");
    EXPECT_TRUE(focusIn(f.ui));
    // The page takes the keyboard again so that switching input off has something to take away.
    f.call("focusPage");
    f.call("input", args({{"enabled", false}}));
    EXPECT_TRUE(focusIn(f.ui));
    // While the agent acts the tab refuses the keyboard.
    tab->setAgentInputUntil(clock->monotonicMicros() + 1'200'000);
    // The deadline is in microseconds and advance() takes milliseconds: 1,200,000 is the 1,200
    // below. Input is still off from above, but focusPage does not depend on it, as the last call
    // shows.
    f.call("focusPage");
    EXPECT_FALSE(focusIn(tab));
    // This brings the clock exactly to the deadline, at which the tab must accept the keyboard
    // again.
    clock->advance(1'200);
    f.call("focusPage");
    EXPECT_TRUE(focusIn(tab));
    // The diagnostics see it.
    const Json diag = *f.call("diagnostics").value;
    EXPECT_TRUE(diag["keyboardInPage"].get<bool>());
    EXPECT_EQ(diag["active"], "k");
    EXPECT_EQ(diag["tabs"]["k"]["commits"], 1);
}

// Takes an office tab through its life: refused before its page is loaded, then answering, then
// changed under a running operation, and last trying to leave its page.
TEST(BrowserOffice, OperationsAgainstTheStandIn) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "o"}}));
    ASSERT_FALSE(
        f.call("officeConfigure", args({{"id", "o"}, {"origin", officeSite().origin().toStdString()}})).failed());
    const Json payload = {{"reply", "value"}};
    // The operation and payload are valid, so the refusal comes from the tab having no office page
    // yet.
    const auto early = f.call("officeInvoke", args({{"id", "o"}, {"operation", "open"}, {"payload", payload}}));
    EXPECT_EQ(early.code, "office_session_invalid");
    EXPECT_EQ(early.message, "办公会话不可用");
    const auto loaded =
        f.call("navigate", args({{"id", "o"}, {"url", officeSite().url("/kelto-office-host.html").toStdString()}}));
    ASSERT_FALSE(loaded.failed()) << test::describe(loaded);

    const std::string longMessage(800, 'm');
    // A set value means success, and it may itself be JSON null, as for "focus". Without a value
    // the code and message are compared instead.
    struct Case {
        const char* operation;
        Json payload;
        std::optional<Json> value;
        const char* code;
        std::string message;
    };
    // The payload's "reply" tells the page how to answer; "value" and "promise" both give back the
    // operation and payload, so a promise must be awaited. A thrown message of 800 characters is
    // cut to 500. The unknown operation "delete" and a payload that is not a map are refused with
    // the same code as a missing session.
    const QList<Case> cases = {
        {"open", Json{{"reply", "value"}, {"n", 1}},
         Json{{"operation", "open"}, {"payload", {{"reply", "value"}, {"n", 1}}}}, "", ""},
        {"save", Json{{"reply", "promise"}}, Json{{"operation", "save"}, {"payload", {{"reply", "promise"}}}}, "", ""},
        {"focus", Json{{"reply", "nothing"}}, Json(), "", ""},
        {"state", Json{{"reply", "throw"}, {"message", longMessage}}, std::nullopt, "office_operation_failed",
         std::string(500, 'm')},
        {"delete", Json{{"reply", "value"}}, std::nullopt, "office_session_invalid", "办公会话不可用"},
        {"open", Json::array({1}), std::nullopt, "office_session_invalid", "办公会话不可用"},
    };
    for (const Case& c : cases) {
        const auto answer =
            f.call("officeInvoke", args({{"id", "o"}, {"operation", c.operation}, {"payload", c.payload}}));
        if (c.value) {
            ASSERT_TRUE(answer.value) << c.operation << ": " << test::describe(answer);
            EXPECT_EQ(*answer.value, *c.value) << c.operation;
        } else {
            EXPECT_EQ(answer.code, c.code) << c.operation;
            EXPECT_EQ(answer.message.toStdString(), c.message) << c.operation;
        }
    }

    // Leaving the document while an operation runs.
    auto slow =
        f.start("officeInvoke", args({{"id", "o"}, {"operation", "preview"}, {"payload", {{"reply", "slow"}}}}));
    // Gives the operation time to reach the page, so that the navigation below interrupts one that
    // is really running.
    test::spinFor(200);
    EXPECT_FALSE(slow.isReady());
    // The path stays the same but the query differs, which loads a new document. The pending call
    // must then end with an error of its own instead of waiting for an answer that can't come.
    f.call("navigate", args({{"id", "o"}, {"url", officeSite().url("/kelto-office-host.html?doc=2").toStdString()}}));
    const auto expired = test::settle(std::move(slow));
    EXPECT_EQ(expired.code, "office_session_expired");
    EXPECT_EQ(expired.message, "办公会话已变更");

    // The office tab stays on its host page and never downloads.
    QPointer<QWebEngineDownloadRequest> download;
    // QPointer turns null when the request is deleted, so the state is checked below only if the
    // object still exists.
    QObject::connect(f.host->tab("o")->page()->profile(), &QWebEngineProfile::downloadRequested,
                     [&](QWebEngineDownloadRequest* d) { download = d; });
    // The comma expression makes the script answer 1 at once, whatever becomes of the navigation
    // it starts.
    f.evaluate("o", "(location.href = '/other.html', 1)");
    f.evaluate("o", "(document.getElementById('download').click(), 1)");
    test::spinFor(1000);
    EXPECT_EQ(f.host->tab("o")->url().path(), "/kelto-office-host.html");
    if (download) {
        EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCancelled);
    }
    // The refusals are silent: the interface is not told about them.
    EXPECT_TRUE(f.eventsOf("blocked").empty());
}

TEST(BrowserHost, ArchivesBecomeDownloadsAndThePageStays) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("t", testSite().url("/title?t=start"), false);
    f.evaluate("t", "(location.href = '/archive.zip', 1)");
    // Two events are awaited, and the second, at index 1, is the one that reports the end.
    ASSERT_TRUE(test::spinUntil([&] { return f.eventsOf("download").size() == 2; }, 30'000));
    EXPECT_EQ(f.eventsOf("download")[1]["status"], "finished");
    EXPECT_EQ(f.eventsOf("download")[1]["name"], "archive.zip");
    EXPECT_TRUE(QFileInfo::exists(home.file("Downloads/archive.zip")));
    // A navigation that becomes a download never replaces the document, so the old title is still
    // there.
    EXPECT_EQ(f.host->tab("t")->title(), "start");
}

namespace {

// Stands in for the interface: opaque in the scheme's colours except for a
// clear pane where the page is to show.
class PaneFrame : public QWidget {
public:
    PaneFrame(QWidget* parent, bool dark, QRect pane) : QWidget(parent), m_dark(dark), m_pane(pane) {
        // The frame covers the whole interface view, so without this it would take the clicks
        // meant for what lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Cuts the pane out of the clip region. The fill below names the whole rectangle, but the
        // pixels of the pane stay untouched and let the page show through.
        QRegion frame(rect());
        frame -= QRegion(m_pane);
        painter.setClipRegion(frame);
        painter.fillRect(rect(), m_dark ? QColor(0x1d, 0x1f, 0x24) : QColor(0xf6, 0xf4, 0xef));
        painter.setPen(m_dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x22, 0x22, 0x22));
        painter.drawText(QRect(20, 20, 400, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("界面 interface"));
    }

private:
    bool m_dark;
    QRect m_pane;
};

}  // namespace

// Repeats the pointer rules in the real main window, once per colour scheme. Here the page does
// not start at 0,0, so the shift between window and page coordinates is tested too.
TEST(BrowserMainWindow, PagesShowThroughTheInterfaceAndTakeItsClicks) {
    for (const bool dark : {false, true}) {
        test::TempHome home;
        // Set before the window is built, so the window finds the scheme from the start.
        desktopsettings::setOverride("org.gnome.desktop.interface", "color-scheme",
                                     dark ? QStringLiteral("prefer-dark") : QStringLiteral("default"));
        MainFlutterWindow::Steps steps;
        // The host made here, not the web module's copy, so the test can
        // reach its pages' classes.
        steps.createBrowserHost = [](Messenger* messenger, KeltoGlassContainerView* container, QWidget* view) {
            new KeltoBrowserHost(messenger, container, view, container);
        };
        // No interface library can be loaded from this path. The PaneFrame takes its place on
        // screen and the handler below answers for it on the channel.
        MainFlutterWindow window(QStringLiteral("/nonexistent/libApp.so"), steps);
        window.awakeFromNib();
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        const QRect pane(100, 80, 700, 500);
        auto* frame = new PaneFrame(window.interfaceView(), dark, pane);
        frame->setGeometry(window.interfaceView()->rect());
        frame->show();

        std::vector<BrowserEvent> events;
        window.messenger()->setHandler(ChannelSide::Interface, QStringLiteral("kelto/browser_host"),
                                       [&](const QString& method, const Json& a) -> QCoro::Task<Json> {
                                           events.push_back({method, a});
                                           co_return Json();
                                       });
        auto call = [&](const char* method, const Json& a) {
            return test::callChannel(*window.messenger(), "kelto/browser_host", method, a);
        };
        call("create", args({{"id", "m"}}));
        call("layout", args({{"x", pane.x()},
                             {"y", pane.y()},
                             {"w", pane.width()},
                             {"h", pane.height()},
                             {"visible", true},
                             {"exclusions", Json::parse("[[100, 80, 100, 50]]")}}));
        call("activate", args({{"id", "m"}}));
        call("input", args({{"enabled", true}}));
        const auto loaded = call("navigate", args({{"id", "m"}, {"url", testSite().url("/keys.html").toStdString()}}));
        ASSERT_TRUE(loaded.value) << test::describe(loaded);
        EXPECT_EQ(*loaded.value, Json({{"url", testSite().url("/keys.html").toStdString()}, {"title", "keys"}}));

        auto* tab = window.container()->pageLayer()->findChild<KeltoWebView*>();
        ASSERT_TRUE(tab);
        auto evaluate = [&](const QString& script) {
            std::optional<QString> result;
            // runJavaScript() answers later through its callback, so events are processed until
            // the result is there. The optional tells an answer of empty text from no answer yet.
            tab->page()->runJavaScript("JSON.stringify(" + script + ")",
                                       [&](const QVariant& v) { result = v.toString(); });
            test::spinUntil([&] { return result.has_value(); }, 30'000);
            return result.value_or(QString());
        };
        QWindow* handle = window.windowHandle();
        // Clicks until the freshly loaded page takes one.
        ASSERT_TRUE(test::spinUntil(
            [&] {
                // The pane ends at 799,579, so this point is just inside its far corner, clear of
                // the exclusion. The page logs it as 690,490, which none of the cases below
                // expects.
                QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(790, 570));
                test::spinFor(100);
                return evaluate("window.seen.join(' ')").contains("press");
            },
            20'000));
        // Presses from the last attempts may still be on their way and would otherwise turn up
        // after a case has emptied the list.
        test::spinFor(300);
        const QString dir = test::artifactDir("browser");
        EXPECT_TRUE(window.grab().save(dir + (dark ? "/main_window_dark.png" : "/main_window_light.png")));

        struct Case {
            QPoint at;
            bool input;
            const char* hit;
        };
        // Exclusions are in window coordinates: 120,90 lies inside the pane but also in the 100 by
        // 50 rectangle at its corner. The point 50,50 lies outside the pane, where the interface
        // is the one to answer.
        const QList<Case> cases = {{{400, 300}, true, "page"},
                                   {{120, 90}, true, "flutter"},
                                   {{50, 50}, true, "flutter"},
                                   {{400, 300}, false, "flutter"}};
        for (const Case& c : cases) {
            call("input", args({{"enabled", c.input}}));
            evaluate("(window.seen = []).length");
            EXPECT_EQ(*call("hitTest", args({{"x", c.at.x()}, {"y", c.at.y()}})).value, c.hit);
            QTest::mouseClick(handle, Qt::LeftButton, {}, c.at);
            // The page counts from its own corner: a click at 400,300 with the pane at 100,80 is
            // logged as press:300,220.
            const QString expected = QStringLiteral("press:%1,%2").arg(c.at.x() - pane.x()).arg(c.at.y() - pane.y());
            if (QLatin1String(c.hit) == QLatin1String("page")) {
                EXPECT_TRUE(test::spinUntil([&] { return evaluate("window.seen.join(' ')").contains(expected); }));
            } else {
                test::spinFor(300);
                EXPECT_FALSE(evaluate("window.seen.join(' ')").contains("press")) << c.at.x() << "," << c.at.y();
            }
        }
        // The override is shared by the whole process, so it is removed before the next round and
        // the next test.
        desktopsettings::clearOverrides();
    }
}
