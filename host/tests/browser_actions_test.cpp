/*
 * Drives the browser host's page actions through its channel against real pages in a real window.
 * A snapshot lists the page's controls under a snapshot id; a click or type names that id and an
 * element number from the same listing. A completed action uses the listing up, so the next one
 * needs a new snapshot or is told it is stale, while refused arguments leave it standing. The last
 * two tests replace the clock, so that waiting for a load and refusing the keyboard can be checked
 * to the step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include "engine/testing/test_support.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_web_view.h"
#include "host/tests/browser_test_support.h"

using namespace kelto;
using test::args;
using test::BrowserFixture;
using test::ChannelAnswer;
using test::testSite;

namespace {

const char* kStale = "stale_snapshot: inspect the page again";

// Opens a page in tab "p" and returns once it can take native input. The window must be active and
// the page interactive first, or a click sent right away could be lost.
struct ActionsPage : BrowserFixture {
    explicit ActionsPage(const QString& path = QStringLiteral("/actions.html")) {
        openTab("p", testSite().url(path));
        call("input", args({{"enabled", true}}));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        waitUntilInteractive("p", window->windowHandle());
    }
    // A failure is recorded here and yields an empty object, so callers need not look at the error
    // themselves.
    Json snapshot() {
        const ChannelAnswer answer = call("snapshot", args({{"id", "p"}}));
        EXPECT_FALSE(answer.failed()) << answer.message.toStdString();
        return answer.value.value_or(Json::object());
    }
    // The listed element whose label is `label`, -1 if none.
    static int element(const Json& listing, const std::string& label) {
        // The first match wins, so a test has to pick a label that is unique in its listing. The
        // -1 of a missing label is sent on as the element number.
        for (const Json& e : listing["elements"]) {
            if (e["text"] == label) return e["id"].get<int>();
        }
        return -1;
    }
    // `extra` carries what a single method needs, such as the text to type; the three ids are
    // written over it.
    ChannelAnswer act(const char* method, const Json& listing, const std::string& label, Json extra = Json::object()) {
        extra["id"] = "p";
        extra["snapshot_id"] = listing["snapshot_id"];
        extra["element_id"] = element(listing, label);
        return call(method, extra);
    }
    // evaluate() returns the result as JSON text, so the string is parsed to lose its quotes.
    // `window.seen` is the page's own log of events.
    std::string seen() { return Json::parse(evaluate("p", "window.seen.join(' ')").toStdString()).get<std::string>(); }
    // The page handles native input after the action answered.
    std::string seenOnce(const std::string& expected) {
        // The wait's result is ignored on purpose: after a timeout the caller compares what was
        // really seen, and the failure shows the difference.
        test::spinUntil([&] { return seen() == expected; }, 5'000);
        return seen();
    }
};

// The keyboard may rest on a child widget inside the tab, so descendants count too.
bool focusIn(const QWidget* area) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == area || area->isAncestorOf(focus));
}

}  // namespace

TEST(BrowserActions, SnapshotListsWhatTheUserCanSee) {
    test::TempHome home;
    ActionsPage f;
    const Json listing = f.snapshot();
    EXPECT_EQ(listing["title"], "actions");
    EXPECT_EQ(listing["url"], testSite().url("/actions.html").toStdString());
    // The id is thirteen digits followed by at least one more digit or small letter.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{13}[0-9a-z]+$"))
                    .match(QString::fromStdString(listing["snapshot_id"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(listing["viewport"]["width"], 1000);
    EXPECT_EQ(listing["viewport"]["scroll_y"], 0);
    std::vector<std::string> labels;
    for (const Json& e : listing["elements"]) labels.push_back(e["text"].get<std::string>());
    // Hidden, transparent and invisible buttons are left out; the cover is
    // no control.
    EXPECT_EQ(labels, (std::vector<std::string>{"free", "covered", "search", "", "Red Green", "old"}));
    // The password field is the entry with the empty label, so its content is not given away.
    const Json& password = listing["elements"][3];
    EXPECT_EQ(password["type"], "password");
    const Json& pick = listing["elements"][4];
    EXPECT_EQ(pick["tag"], "select");
    EXPECT_EQ(pick["options"], Json::parse(R"(["Red", "Green"])"));
    // The key is left out for a usable control, not set to false.
    EXPECT_FALSE(listing["elements"][0].contains("disabled"));
}

TEST(BrowserActions, ClicksNativelyWhereNothingCoversTheElement) {
    test::TempHome home;
    ActionsPage f;
    KeltoWebView* tab = f.host->tab("p");
    // At zoom 2 the click must still land on the button's centre.
    for (const double zoom : {1.0, 2.0}) {
        f.call("zoom", args({{"id", "p"}, {"factor", zoom}}));
        // Empties the page's log for this round; the comma makes the script return a plain 1.
        f.evaluate("p", "(window.seen.length = 0, 1)");
        const qint64 userPress = tab->lastUserPress;
        const Json listing = f.snapshot();
        const ChannelAnswer clicked = f.act("click", listing, "free");
        ASSERT_FALSE(clicked.failed()) << clicked.message.toStdString();
        EXPECT_EQ(*clicked.value, Json::parse(R"({"status": "performed", "requires_verification": true,
                                                  "method": "native_click"})"));
        // The same coordinates are expected at both zooms: at zoom 2 the button sits twice as far
        // into the view, but the page still counts in its own unscaled pixels. The `true` marks
        // native events, against the `false` of the scripted click further down.
        const std::string trusted = "mousedown:true:140,70 mouseup:true:140,70";
        EXPECT_EQ(f.seenOnce(trusted), trusted) << zoom;
        // The agent's press is no user press.
        EXPECT_EQ(tab->lastUserPress, userPress);
        // One listing serves one acting operation.
        EXPECT_EQ(f.act("click", listing, "free").message, kStale);
    }
    f.call("zoom", args({{"id", "p"}, {"factor", 1.0}}));
    f.evaluate("p", "(window.seen.length = 0, 1)");

    const Json listing = f.snapshot();
    // A native click here would hit the cover. The host therefore clicks by script and names the
    // covering element's tag, so the caller can tell the two kinds of click apart.
    const ChannelAnswer covered = f.act("click", listing, "covered");
    ASSERT_FALSE(covered.failed()) << covered.message.toStdString();
    EXPECT_EQ(*covered.value, Json::parse(R"({"status": "performed", "requires_verification": true,
                                              "method": "script_click", "covered_by": "div"})"));
    EXPECT_EQ(f.seen(), "covered:false");  // the scripted click ran in the action
    EXPECT_EQ(f.act("click", listing, "covered").message, kStale);
}

TEST(BrowserActions, TypesIntoFieldsAndSubmits) {
    test::TempHome home;
    ActionsPage f;
    Json listing = f.snapshot();
    // The trailing newlines are not typed: the field submits "hello", and two of them still make a
    // single Enter.
    const ChannelAnswer typed = f.act("type", listing, "search", args({{"text", "hello\n\n"}}));
    ASSERT_FALSE(typed.failed()) << typed.message.toStdString();
    EXPECT_EQ(*typed.value,
              Json::parse(R"({"status": "performed", "requires_verification": true, "submitted": true})"));
    EXPECT_EQ(f.seen(), "keydown:Enter keyup:Enter submit:hello");

    struct Case {
        const char* label;
        const char* text;
        const char* error;  // empty: it succeeds
        const char* probe;
        const char* expected;
    };
    // The search field is now listed as "hello", because its label follows its content after the
    // typing above. The select accepts an option's visible text ("Green" sets the value g) as well
    // as its value ("r"). Its probe joins the value to the last logged event, so "gchange:g" also
    // proves that the page was told of the change.
    const QList<Case> cases = {
        {"hello", "again", "", "document.getElementById('q').value", "\"again\""},
        {"", "secret", "unsupported_input", "", ""},  // the password field
        {"Red Green", "Blue", "option_not_found", "", ""},
        {"Red Green", "Green", "", "pick.value + seen.pop()", "\"gchange:g\""},
        {"Red Green", "r", "", "pick.value", "\"r\""},
        {"old", "new", "", "document.getElementById('note').innerText", "\"new\""},
        {"free", "x", "unsupported_input", "", ""},
    };
    // Each round needs a new listing, as a successful type spends the old one and may change the
    // labels. The final stale check keeps the old listing, so the label is still found and the
    // refusal can come only from the spent id.
    for (const Case& c : cases) {
        listing = f.snapshot();
        const ChannelAnswer answer = f.act("type", listing, c.label, args({{"text", c.text}}));
        if (*c.error) {
            EXPECT_EQ(answer.code, "browser_action_failed") << c.text;
            EXPECT_EQ(answer.message, c.error) << c.text;
            continue;
        }
        ASSERT_FALSE(answer.failed()) << c.text << ": " << answer.message.toStdString();
        EXPECT_FALSE((*answer.value)["submitted"].get<bool>()) << c.text;
        EXPECT_EQ(f.evaluate("p", c.probe), c.expected) << c.text;
        // A successful "type" clears the listing.
        EXPECT_EQ(f.act("type", listing, c.label, args({{"text", c.text}})).message, kStale);
    }
}

TEST(BrowserActions, ListsAtMost300AndRefusesBadArguments) {
    test::TempHome home;
    ActionsPage f("/buttons.html?n=500");
    const Json listing = f.snapshot();
    // The page has 500 buttons; numbering starts at 0, so the last one listed is number 299.
    ASSERT_EQ(listing["elements"].size(), 300u);
    EXPECT_EQ(listing["elements"][299]["text"], "b299");
    EXPECT_EQ(listing["elements"][299]["id"], 299);
    struct Case {
        const char* method;
        Json arguments;
        const char* code;
        const char* message;
    };
    // The rows also fix the order of the checks. Binary text is refused as a bad argument although
    // no snapshot id is given, so arguments are looked at before the listing, and the listing
    // before the element. Number 400 is unavailable although the page has that many buttons,
    // because the listing ends at 299.
    const QList<Case> cases = {
        {"click", args({{"snapshot_id", listing["snapshot_id"]}, {"element_id", std::nan("")}}), "invalid_arguments",
         "参数无效"},
        {"type", args({{"text", Json::binary({1, 2})}}), "invalid_arguments", "参数无效"},
        {"click", args({}), "browser_action_failed", kStale},
        {"click", args({{"snapshot_id", "other"}, {"element_id", 0}}), "browser_action_failed", kStale},
        {"click", args({{"snapshot_id", listing["snapshot_id"]}}), "browser_action_failed", "element_unavailable"},
        {"type", args({{"snapshot_id", listing["snapshot_id"]}, {"element_id", 400}}), "browser_action_failed",
         "element_unavailable"},
    };
    for (const Case& c : cases) {
        Json arguments = c.arguments;
        arguments["id"] = "p";
        const ChannelAnswer answer = f.call(c.method, arguments);
        EXPECT_EQ(answer.code, c.code) << arguments.dump();
        EXPECT_EQ(answer.message, c.message) << arguments.dump();
    }
    // Refused arguments never reached the page: the listing still stands.
    EXPECT_FALSE(
        f.call("click", args({{"id", "p"}, {"snapshot_id", listing["snapshot_id"]}, {"element_id", 3}})).failed());

    // Goes to the host directly instead of through the channel.
    auto operation = f.host->perform("p", "hover", Json::object());
    const ChannelAnswer unknown = test::settle(std::move(operation));
    EXPECT_EQ(unknown.message, "unsupported_operation");

    // An x that is not a number counts as 0. Without x and y nothing moves, so the call below
    // simply reads the position.
    const ChannelAnswer down = f.call("scroll", args({{"id", "p"}, {"x", "many"}, {"y", 120}}));
    ASSERT_FALSE(down.failed()) << down.message.toStdString();
    EXPECT_EQ(*down.value, Json::parse(R"({"scroll_x": 0, "scroll_y": 120})"));
    EXPECT_EQ(*f.call("scroll", args({{"id", "p"}})).value, Json::parse(R"({"scroll_x": 0, "scroll_y": 120})"));
}

TEST(BrowserActions, WaitsForTheLoadOnTheClock) {
    test::TempHome home;
    BrowserFixture f;
    f.call("create", args({{"id", "t"}}));
    test::ScopedManualClock clock;
    // A missing tab is answered without waiting.
    auto missing = f.start("snapshot", args({{"id", "none"}}));
    // The manual clock has not moved, so an answer here proves that a missing tab does not wait
    // for a load.
    ASSERT_TRUE(test::spinUntil([&] { return missing.isReady(); }, 2'000));
    EXPECT_EQ(test::settle(std::move(missing)).code, "browser_closed");

    auto slow = f.start("navigate", args({{"id", "t"}, {"url", testSite().url("/slow?ms=9000&t=nine").toStdString()}}));
    KeltoWebView* tab = f.host->tab("t");
    ASSERT_TRUE(test::spinUntil([&] { return tab->loading; }));
    auto waiting = f.start("snapshot", args({{"id", "t"}}));
    // 80 steps of 100 ms bring the clock to 8.0 s, where the snapshot must still be waiting. The
    // short spins let the host see each step, and one more step, to 8.1 s, ends the wait.
    for (int step = 0; step < 80; ++step) {
        test::spinFor(5);
        clock->advance(100);
    }
    test::spinFor(50);
    EXPECT_FALSE(waiting.isReady());
    clock->advance(100);
    ASSERT_TRUE(test::spinUntil([&] { return waiting.isReady(); }, 5'000));
    const ChannelAnswer late = test::settle(std::move(waiting));
    EXPECT_EQ(late.code, "page_loading");
    EXPECT_EQ(late.message, "页面仍在加载，请稍后重新读取");

    // A page that finishes after 3 s is read then.
    f.call("create", args({{"id", "u"}}));
    auto three =
        f.start("navigate", args({{"id", "u"}, {"url", testSite().url("/slow?ms=3000&t=three").toStdString()}}));
    ASSERT_TRUE(test::spinUntil([&] { return f.host->tab("u")->loading; }));
    auto reading = f.start("snapshot", args({{"id", "u"}}));
    // Up to 12 s of real time but no more than 6 s on the clock, so the page can arrive before the
    // limit tested above.
    for (int step = 0; step < 60 && !reading.isReady(); ++step) {
        test::spinFor(200);
        clock->advance(100);
    }
    ASSERT_TRUE(test::spinUntil([&] { return reading.isReady(); }, 5'000));
    const ChannelAnswer read = test::settle(std::move(reading));
    ASSERT_FALSE(read.failed()) << read.message.toStdString();
    EXPECT_EQ((*read.value)["title"], "three");
    EXPECT_FALSE(test::settle(std::move(three)).failed());
    // The tab goes first; then the navigation still under way is settled, so that its task does
    // not outlive the test.
    f.call("close", args({{"id", "t"}}));
    test::settle(std::move(slow));
}

TEST(BrowserActions, TheTabRefusesTheKeyboardDuringAndAfterAnAction) {
    test::TempHome home;
    ActionsPage f;
    KeltoWebView* tab = f.host->tab("p");
    test::ScopedManualClock clock;
    // Reading the title keeps the page busy, so the action is still running
    // when the interface asks for the keyboard.
    f.evaluate("p",
               "(Object.defineProperty(document, 'title', {get() { const end = Date.now() + 1500; "
               "while (Date.now() < end) {} return 'busy'; }}), 1)");
    // Puts the keyboard on the interface first, so that focus in the tab later can come only from
    // focusPage.
    f.call("focusFlutter");
    auto acting = f.start("snapshot", args({{"id", "p"}}));
    ASSERT_TRUE(test::spinUntil([&] { return tab->agentInputUntil > clock->monotonicMicros(); }, 2'000));
    // A running action blocks the keyboard until 1.5 s after its start, counted in microseconds on
    // the manual clock.
    EXPECT_EQ(tab->agentInputUntil, clock->monotonicMicros() + 1'500'000);
    f.call("focusPage");
    EXPECT_FALSE(focusIn(tab));
    ASSERT_TRUE(test::spinUntil([&] { return acting.isReady(); }, 10'000));
    const ChannelAnswer done = test::settle(std::move(acting));
    ASSERT_FALSE(done.failed()) << done.message.toStdString();
    EXPECT_EQ((*done.value)["title"], "busy");
    // Finishing sets the end anew, to 1.2 s from now. The clock has not moved, so this is earlier
    // than the 1.5 s set before.
    EXPECT_EQ(tab->agentInputUntil, clock->monotonicMicros() + 1'200'000);
    // Tests both sides of the limit: refused at 1199 ms, accepted at exactly 1200 ms, so the end
    // itself no longer blocks.
    clock->advance(1'199);
    f.call("focusPage");
    EXPECT_FALSE(focusIn(tab));
    clock->advance(1);
    f.call("focusPage");
    EXPECT_TRUE(focusIn(tab));
}
