/*
 * Checks what web pages may tell the host: reports from the office page and picks made in comment
 * mode. The rules for reports are tested first without a browser, by handing message bodies to
 * officereports and comparing the events it builds. The later tests post from real pages through
 * window.webkit.messageHandlers and read the events that reach the interface. Messages arrive some
 * time after the script that posts them, so the office tests send a known report behind the tested
 * one, and other tests poll or wait a fixed time. Each fixture brings its page into a known state
 * in its constructor, so tests begin with the first message.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "engine/testing/test_support.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_office_reports.h"
#include "host/kelto_web_view.h"
#include "host/tests/browser_test_support.h"

using namespace kelto;
using test::args;
using test::BrowserFixture;
using test::officeSite;
using test::testSite;

namespace {

// Counts pieces, not bytes: 120 of the thumb text below are 120 perceived characters, but 480
// UTF-16 units and 960 UTF-8 bytes. That spread lets a case show which unit a limit is measured
// in.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A copy of `base` with members replaced; a null value removes the member.
Json with(Json base, const Json& changes) {
    // The base is taken by value, so the shared samples stay as they are. Since null means
    // removal, this helper can't produce a member whose value is null: the "rect absent" case
    // tests a missing rect.
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) {
            base.erase(key);
        } else {
            base[key] = value;
        }
    }
    return base;
}

// The samples are valid as they stand and a case usually changes one member, so a refusal points
// to that member.
const Json kQuickEdit = {{"type", "quick-edit"}, {"observation", "o"}, {"selectedText", "s"}};
// The rewriteId must have its dashes in the usual 8-4-4-4-12 places and nothing around them.
// Either letter case is accepted, and the event keeps the case it was sent in.
const Json kRewrite = {{"type", "inline-rewrite"},
                       {"rewriteId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                       {"attempt", 1},
                       {"kind", "generate"},
                       {"selectedText", "old"},
                       {"instruction", "shorter"}};
// The rect's numbers are whole here but must leave as doubles. Positions may reach 10,000,000
// either way, limits included; a width may be 0 but not negative.
const Json kSelection = {{"type", "selection"},
                         {"kind", "text"},
                         {"label", "A1"},
                         {"rect", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}};

// Equal members, in any order.
std::string sorted(const Json& value) { return nlohmann::json::parse(value.dump()).dump(); }

// Each number of the event's rect is a double, as the interface reads it.
bool rectOfDoubles(const Json& event) {
    // A const lookup in this JSON library requires the key to exist, so callers may pass only
    // events that have a rect member. Exactly four members also shows that extra keys were left
    // out.
    const Json& rect = event["rect"];
    if (!rect.is_object() || rect.size() != 4) return false;
    for (const auto& [key, value] : rect.items()) {
        if (!value.is_number_float()) return false;
    }
    return true;
}

}  // namespace

// Runs each kind of report through officereports, at its limits and just past them, and then
// checks which page addresses may report at all.
TEST(OfficeReports, EachKindWithItsBoundsBothWays) {
    // Three scripts' characters: one perceived character of four UTF-16
    // units, one of two units and two UTF-8 bytes per unit.
    const std::string thumb = "\U0001F44D\U0001F3FD";
    // 8,000 of these pass as a quick-edit selection although they are 16,000 UTF-16 units, so that
    // limit counts characters. In a rewrite 100 of them already fill the 200 units allowed for the
    // instruction.
    const std::string grin = "\U0001F600";
    // 262,144 of these are 524,288 UTF-8 bytes but half as many UTF-16 units. One more "a" makes
    // the state too long, so that limit counts bytes.
    const std::string e = "\u00e9";
    // An absent event means the body must be refused as a whole. The name identifies the case on
    // failure, since some bodies run to half a million bytes.
    struct Case {
        const char* name;
        Json body;
        std::optional<Json> event;
    };
    // An event is built from the known members instead of being passed through: extra keys
    // disappear and the tab's own id replaces one sent by the page. A "dirty" event carries no
    // type. Only "generate" needs and keeps its texts; "save" drops them and "cancel" does
    // without. A value over its limit is refused, not shortened. An empty observation is fine, an
    // empty selection is not. A missing rect becomes null in the event, but a malformed one
    // refuses the whole report.
    const std::vector<Case> cases = {
        {"dirty", Json{{"type", "dirty"}, {"dirty", true}, {"extra", 1}}, Json{{"id", "t"}, {"dirty", true}}},
        {"dirty not a boolean", Json{{"type", "dirty"}, {"dirty", "yes"}}, std::nullopt},
        {"quick-edit with page id and extra keys", with(kQuickEdit, {{"id", "page"}, {"more", 1}}),
         Json{{"id", "t"}, {"type", "quick-edit"}, {"observation", "o"}, {"selectedText", "s"}}},
        {"observation 120 characters", with(kQuickEdit, {{"observation", repeat(thumb, 120)}}),
         Json{{"id", "t"}, {"type", "quick-edit"}, {"observation", repeat(thumb, 120)}, {"selectedText", "s"}}},
        {"observation 121 characters", with(kQuickEdit, {{"observation", repeat(thumb, 120) + "a"}}), std::nullopt},
        {"observation empty", with(kQuickEdit, {{"observation", ""}}),
         Json{{"id", "t"}, {"type", "quick-edit"}, {"observation", ""}, {"selectedText", "s"}}},
        {"selectedText 8,000 characters", with(kQuickEdit, {{"selectedText", repeat(grin, 8000)}}),
         Json{{"id", "t"}, {"type", "quick-edit"}, {"observation", "o"}, {"selectedText", repeat(grin, 8000)}}},
        {"selectedText 8,001 characters", with(kQuickEdit, {{"selectedText", repeat(grin, 8000) + "a"}}), std::nullopt},
        {"selectedText empty", with(kQuickEdit, {{"selectedText", ""}}), std::nullopt},
        {"selectedText missing", with(kQuickEdit, {{"selectedText", nullptr}}), std::nullopt},
        {"generate", with(kRewrite, {{"extra", true}}),
         Json{{"id", "t"},
              {"type", "inline-rewrite"},
              {"rewriteId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
              {"attempt", 1},
              {"kind", "generate"},
              {"selectedText", "old"},
              {"instruction", "shorter"}}},
        {"upper-case UUID, attempt 7, cancel without texts",
         with(kRewrite, {{"rewriteId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                         {"attempt", 7},
                         {"kind", "cancel"},
                         {"selectedText", nullptr},
                         {"instruction", nullptr}}),
         Json{{"id", "t"},
              {"type", "inline-rewrite"},
              {"rewriteId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
              {"attempt", 7},
              {"kind", "cancel"}}},
        {"save leaves its texts behind", with(kRewrite, {{"kind", "save"}}),
         Json{{"id", "t"},
              {"type", "inline-rewrite"},
              {"rewriteId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
              {"attempt", 1},
              {"kind", "save"}}},
        {"rewriteId without dashes", with(kRewrite, {{"rewriteId", "0f8fad5bd9cb469fa16570867728950e"}}), std::nullopt},
        {"rewriteId in braces", with(kRewrite, {{"rewriteId", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}}),
         std::nullopt},
        {"rewriteId with a non-digit", with(kRewrite, {{"rewriteId", "0f8fad5b-d9cb-469f-a165-70867728950g"}}),
         std::nullopt},
        {"rewriteId with one digit more", with(kRewrite, {{"rewriteId", "0f8fad5b-d9cb-469f-a165-70867728950e0"}}),
         std::nullopt},
        {"rewriteId dash misplaced", with(kRewrite, {{"rewriteId", "0f8fad5-bd9cb-469f-a165-70867728950e"}}),
         std::nullopt},
        {"attempt 0", with(kRewrite, {{"attempt", 0}}), std::nullopt},
        {"attempt -1", with(kRewrite, {{"attempt", -1}}), std::nullopt},
        {"attempt 1.5", with(kRewrite, {{"attempt", 1.5}}), std::nullopt},
        {"attempt a text", with(kRewrite, {{"attempt", "1"}}), std::nullopt},
        {"unknown kind", with(kRewrite, {{"kind", "redo"}}), std::nullopt},
        {"generate without instruction", with(kRewrite, {{"instruction", nullptr}}), std::nullopt},
        {"generate with an empty selection", with(kRewrite, {{"selectedText", ""}}), std::nullopt},
        {"instruction 200 units", with(kRewrite, {{"instruction", repeat(grin, 100)}}),
         with(kRewrite, {{"id", "t"}, {"instruction", repeat(grin, 100)}})},
        {"instruction 201 units", with(kRewrite, {{"instruction", repeat(grin, 100) + "a"}}), std::nullopt},
        {"rewrite selectedText 800 units", with(kRewrite, {{"selectedText", repeat(grin, 400)}}),
         with(kRewrite, {{"id", "t"}, {"selectedText", repeat(grin, 400)}})},
        {"rewrite selectedText 801 units", with(kRewrite, {{"selectedText", repeat(grin, 400) + "a"}}), std::nullopt},
        {"state of 524,288 bytes", Json{{"type", "state"}, {"state", repeat(e, 262'144)}},
         Json{{"id", "t"}, {"type", "state"}, {"state", repeat(e, 262'144)}}},
        {"state of 524,289 bytes", Json{{"type", "state"}, {"state", repeat(e, 262'144) + "a"}}, std::nullopt},
        {"state not a text", Json{{"type", "state"}, {"state", Json::object()}}, std::nullopt},
        {"selection", kSelection,
         Json{{"id", "t"},
              {"type", "selection"},
              {"kind", "text"},
              {"label", "A1"},
              {"rect", {{"x", 1.0}, {"y", 2.0}, {"width", 3.0}, {"height", 4.0}}}}},
        {"rect absent", with(kSelection, {{"rect", nullptr}}),
         Json{{"id", "t"}, {"type", "selection"}, {"kind", "text"}, {"label", "A1"}, {"rect", nullptr}}},
        {"rect with extra keys, at the limits",
         with(kSelection, {{"rect", {{"x", -10'000'000}, {"y", 10'000'000}, {"width", 0}, {"height", 0.5}, {"z", 9}}}}),
         Json{{"id", "t"},
              {"type", "selection"},
              {"kind", "text"},
              {"label", "A1"},
              {"rect", {{"x", -1e7}, {"y", 1e7}, {"width", 0.0}, {"height", 0.5}}}}},
        {"rect width -1", with(kSelection, {{"rect", {{"x", 1}, {"y", 2}, {"width", -1}, {"height", 4}}}}),
         std::nullopt},
        {"rect x 10,000,001", with(kSelection, {{"rect", {{"x", 10'000'001}, {"y", 2}, {"width", 3}, {"height", 4}}}}),
         std::nullopt},
        {"rect without height", with(kSelection, {{"rect", {{"x", 1}, {"y", 2}, {"width", 3}}}}), std::nullopt},
        {"rect with a text", with(kSelection, {{"rect", {{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}}}),
         std::nullopt},
        {"rect neither null nor a map", with(kSelection, {{"rect", Json::array({1, 2, 3, 4})}}), std::nullopt},
        {"label 1,000 characters", with(kSelection, {{"label", repeat(thumb, 1000)}, {"rect", nullptr}}),
         Json{{"id", "t"}, {"type", "selection"}, {"kind", "text"}, {"label", repeat(thumb, 1000)}, {"rect", nullptr}}},
        {"label 1,001 characters", with(kSelection, {{"label", repeat(thumb, 1001)}}), std::nullopt},
        {"selection kind unknown", with(kSelection, {{"kind", "rows"}}), std::nullopt},
        {"unknown type", Json{{"type", "focus"}, {"dirty", true}}, std::nullopt},
        {"type not a text", Json{{"type", 1}}, std::nullopt},
        {"no type", Json{{"dirty", true}}, std::nullopt},
        {"not a map", Json::array({"dirty"}), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto event = officereports::event(QStringLiteral("t"), c.body);
        // Fatal, because the lines below read both events and may do so only when both exist.
        ASSERT_EQ(event.has_value(), c.event.has_value()) << c.name;
        // Refused bodies stop here. Among them are an array and maps without a type, on which the
        // lookup of "type" further down would not be valid.
        if (!event) continue;
        // Going through sorted() removes the order of members but keeps the kind of number: 1 is
        // written as 1 and 1.0 as 1.0, so a whole number left in a rect shows up as a difference.
        EXPECT_TRUE(sorted(*event) == sorted(*c.event))
            << c.name << ": " << sorted(*event).substr(0, 300) << " against " << sorted(*c.event).substr(0, 300);
        if (c.body["type"] == "selection" && !(*event)["rect"].is_null()) {
            EXPECT_TRUE(rectOfDoubles(*event)) << c.name;
        }
    }

    // Only the host page of the tab's own origin may report.
    const QUrl origin("http://127.0.0.1:4000");
    // The body is valid, so in the cases below the address alone decides.
    const Json dirty = {{"type", "dirty"}, {"dirty", false}};
    // The query does not matter, but path, port and user part do: the last two refused addresses
    // with the right path differ from the accepted one just in a user name or in port 4001. A
    // message whose page is unknown is refused too.
    const QList<std::pair<std::optional<QUrl>, bool>> pages = {
        {QUrl("http://127.0.0.1:4000/kelto-office-host.html?doc=1"), true},
        {QUrl("http://127.0.0.1:4000/other.html"), false},
        {QUrl("http://user@127.0.0.1:4000/kelto-office-host.html"), false},
        {QUrl("http://127.0.0.1:4001/kelto-office-host.html"), false},
        {std::nullopt, false},
    };
    for (const auto& [page, accepted] : pages) {
        EXPECT_EQ(officereports::intake("t", page, origin, dirty).has_value(), accepted)
            << (page ? page->toString().toStdString() : "none");
    }
    // The page address is right, but the tab has no configured origin to compare it with, so
    // nothing is accepted.
    EXPECT_FALSE(officereports::intake("t", QUrl("http://127.0.0.1:4000/kelto-office-host.html"), std::nullopt, dirty));
}

namespace {

// Opens an office tab on its host page. The origin is configured before the page is loaded, since
// reports are judged against it from the first one on.
struct OfficePage : BrowserFixture {
    OfficePage() {
        call("create", args({{"id", "o"}}));
        EXPECT_FALSE(
            call("officeConfigure", args({{"id", "o"}, {"origin", officeSite().origin().toStdString()}})).failed());
        EXPECT_FALSE(
            call("navigate", args({{"id", "o"}, {"url", officeSite().url("/kelto-office-host.html").toStdString()}}))
                .failed());
    }
    // The events one report of `shape` makes; a "dirty" report after it
    // tells when it has been handled.
    std::vector<Json> report(const char* tab, const std::string& shape, const Json& changes = Json::object()) {
        // Events left from the opening of the page or from an earlier report must not be counted
        // for this one.
        events.clear();
        // Both values are written as JSON, which is valid script text, so quotes inside them need
        // no further care. Passing both to one arg() call fills the places in a single pass; with
        // two calls, a %2 inside the first text would be replaced as well.
        evaluate(tab, QStringLiteral("(window.keltoStandIn.report(%1, %2), 1)")
                          .arg(QString::fromStdString(Json(shape).dump()), QString::fromStdString(changes.dump())));
        return afterMarker(tab);
    }
    // Posts a harmless report behind the tested one and returns what came before it. This gives a
    // quick answer for refused reports: once the marker is here, the earlier message has been
    // dealt with. The reports under test never send dirty as false, so the marker can't be
    // mistaken for one of them.
    std::vector<Json> afterMarker(const char* tab) {
        evaluate(tab, "(window.webkit.messageHandlers.keltoOffice.postMessage({type: 'dirty', dirty: false}), 1)");
        // Any event ends this wait, and it may be the tested report with the marker still to come,
        // hence the further 100 ms.
        test::spinUntil([&] { return events.size() > 0; }, 3'000);
        test::spinFor(100);
        std::vector<Json> found = eventsOf("officeEvent");
        // The marker is taken off only if it really is the last event, so a real event is never
        // dropped in its place.
        if (!found.empty() && found.back() == Json{{"id", tab}, {"dirty", false}}) found.pop_back();
        return found;
    }
};

}  // namespace

// Sends reports from a real office page, then from the same page under another path, and last from
// a tab that was not set up as an office tab.
TEST(BrowserMessages, OfficeReportsFromTheHostPageOnly) {
    test::TempHome home;
    OfficePage f;
    struct Case {
        std::string shape;
        Json changes;
        std::optional<Json> event;
    };
    // The page merges the changes into its sample report before posting. Script numbers have no
    // separate whole kind, so the rect's 30 must still arrive as the double 30.0.
    const std::vector<Case> cases = {
        {"dirty", Json{{"extra", "x"}}, Json{{"id", "o"}, {"dirty", true}}},
        {"quick-edit", Json{{"id", "page"}},
         Json{{"id", "o"}, {"type", "quick-edit"}, {"observation", "too long"}, {"selectedText", "a sentence"}}},
        {"inline-rewrite", Json::object(),
         Json{{"id", "o"},
              {"type", "inline-rewrite"},
              {"rewriteId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
              {"attempt", 1},
              {"kind", "generate"},
              {"selectedText", "old words"},
              {"instruction", "shorter"}}},
        {"inline-rewrite", Json{{"attempt", 0}}, std::nullopt},
        {"state", Json::object(), Json{{"id", "o"}, {"type", "state"}, {"state", "{\"doc\":1}"}}},
        {"selection", Json{{"rect", nullptr}},
         Json{{"id", "o"}, {"type", "selection"}, {"kind", "text"}, {"label", "A1"}, {"rect", nullptr}}},
        {"selection", Json::object(),
         Json{{"id", "o"},
              {"type", "selection"},
              {"kind", "text"},
              {"label", "A1"},
              {"rect", {{"x", 1.0}, {"y", 2.5}, {"width", 30.0}, {"height", 4.0}}}}},
    };
    for (const Case& c : cases) {
        const auto sent = f.report("o", c.shape, c.changes);
        // Fatal, because sent[0] is read next. It also catches a report that makes two events.
        ASSERT_EQ(sent.size(), c.event ? 1u : 0u) << c.shape << " " << c.changes.dump();
        if (c.event) {
            EXPECT_EQ(sorted(sent[0]), sorted(*c.event)) << c.shape;
        }
    }

    // Posts that are no report at all pass by without harm.
    for (const char* bad : {"undefined", "null", "'dirty'", "[1, 2]", "{type: 'dirty', dirty: NaN}",
                            "(() => { const o = {type: 'state'}; o.state = o; return o; })()"}) {
        f.events.clear();
        // The text is placed in the script as it is, not as JSON. That is how undefined, NaN and
        // an object containing itself can be posted, the last of which has no JSON form at all.
        f.evaluate("o", QStringLiteral("(window.webkit.messageHandlers.keltoOffice.postMessage(%1), 1)").arg(bad));
        EXPECT_TRUE(f.afterMarker("o").empty()) << bad;
    }

    // The same page under another path of the server is not the host page.
    f.evaluate("o", "(history.pushState(null, '', '/other.html'), 1)");
    // pushState() changes the address without loading anything, so the page's scripts go on
    // running and only the path differs. The host learns of the new address a little later, so
    // reporting earlier could still be judged by the old one.
    ASSERT_TRUE(test::spinUntil([&] { return f.host->tab("o")->url().path() == "/other.html"; }, 3'000));
    f.events.clear();
    f.evaluate("o", "(window.keltoStandIn.report('dirty'), 1)");
    // The marker is no help here, because it would be refused just like the report. A fixed wait
    // takes its place.
    test::spinFor(500);
    EXPECT_TRUE(f.eventsOf("officeEvent").empty());

    // A tab that is no office tab, on the very same page, reports nothing.
    f.openTab("plain", officeSite().url("/kelto-office-host.html"), false);
    f.events.clear();
    f.evaluate("plain", "(window.keltoStandIn.report('dirty'), 1)");
    test::spinFor(500);
    EXPECT_TRUE(f.eventsOf("officeEvent").empty());
}

// Sends the largest state through the real message path, where a limit on the way could cut or
// lose it even though the rules accept it.
TEST(BrowserMessages, AStateReportAtItsBound) {
    test::TempHome home;
    OfficePage f;
    // 262,144 two-byte characters: the bound in UTF-8 bytes, half of it in
    // UTF-16 units.
    const auto atBound = f.report("o", "state", Json{{"state", repeat("\u00e9", 262'144)}});
    ASSERT_EQ(atBound.size(), 1u);
    // size() counts UTF-8 bytes, which is the unit of the limit. The reference avoids copying half
    // a megabyte.
    EXPECT_EQ(atBound[0]["state"].get_ref<const std::string&>().size(), 524'288u);
    // The added "a" brings the text to 524,289 bytes, and the report disappears instead of being
    // cut.
    EXPECT_TRUE(f.report("o", "state", Json{{"state", repeat("\u00e9", 262'144) + "a"}}).empty());
}

namespace {

// Opens a page for picking and offers the actions of the comment tests: switching the mode,
// picking, and reading the page's log and the outline.
struct CommentPage : BrowserFixture {
    explicit CommentPage(const QString& path = QStringLiteral("/comment.html")) {
        openTab("c", testSite().url(path));
        call("input", args({{"enabled", true}}));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        waitUntilInteractive("c", window->windowHandle());
        // Comes last, after the wait for the page, so that whatever the page logged until then
        // does not count as something the test did.
        evaluate("c", "(window.seen = []).length");
    }
    // The mode reaches the page by a script of its own, which a press sent
    // at once may overtake: a script run after it answers once it is set.
    void comment(bool on) {
        call("comment", args({{"id", "c"}, {"enabled", on}}));
        // The comparison in the script turns a flag that was never set into false, so the answer
        // is always one of the two texts.
        EXPECT_EQ(evaluate("c", "window.__keltoComment === true"), on ? "true" : "false");
    }
    // The "selection" events a press (and a drag to `to`) makes.
    std::vector<Json> pick(QPoint at, std::optional<QPoint> to = std::nullopt) {
        events.clear();
        // With an end point the press becomes a drag from x,y to tx,ty; without one it is a plain
        // left press.
        Json mouse = args({{"x", at.x()}, {"y", at.y()}, {"kind", to ? "drag" : "left"}});
        if (to) {
            mouse["tx"] = to->x();
            mouse["ty"] = to->y();
        }
        call("harnessMouse", mouse);
        // Running out of time is not an error here: the caller gets an empty list, and a test that
        // expects no pick relies on that.
        test::spinUntil([&] { return !eventsOf("selection").empty(); }, 3'000);
        // Goes on listening after the first event so that a second one for the same press would be
        // seen. Callers compare the count with 1.
        test::spinFor(200);
        return eventsOf("selection");
    }
    // evaluate() answers JSON text, so parsing removes the quotation marks and undoes the escapes.
    std::string seen() { return Json::parse(evaluate("c", "window.seen.join(' ')").toStdString()).get<std::string>(); }
    // Answers JSON null when there is no outline. Computed styles are read, so sizes come as
    // resolved pixel texts such as 200px, whichever way the page script set them.
    Json outline() {
        return Json::parse(evaluate("c",
                                    "(() => { const o = document.querySelector('[data-kelto-comment-overlay]');"
                                    "  if (!o) return null; const s = getComputedStyle(o);"
                                    "  return {left: s.left, top: s.top, width: s.width, height: s.height,"
                                    "          position: s.position, events: s.pointerEvents, z: s.zIndex,"
                                    "          parent: o.parentElement === document.documentElement}; })()")
                               .toStdString());
    }
};

}  // namespace

// Walks through comment mode in one sitting: picks, regions, selectors, long texts, links, a
// reload and switching off. The steps build on each other, because the mode set at the start must
// last until it is switched off.
TEST(BrowserComment, PicksAndRegionsWhileCommentModeIsOn) {
    test::TempHome home;
    CommentPage f;
    f.comment(true);

    auto picked = f.pick(QPoint(150, 150));
    ASSERT_EQ(picked.size(), 1u);
    Json element = picked[0];
    EXPECT_EQ(element["id"], "c");
    EXPECT_EQ(element["mode"], "element");
    EXPECT_EQ(element["selector"], "#box");
    EXPECT_EQ(element["text"], "box");
    EXPECT_EQ(element["title"], "comment");
    EXPECT_EQ(element["url"], testSite().url("/comment.html").toStdString());
    // Bounds are fractions of the viewport. The box is 200 by 100 pixels at 100,100 in a view of
    // 1000 by 700, which gives 0.1 and 100/700 for its place, 0.2 and 100/700 for its size.
    EXPECT_EQ(sorted(element["bounds"]),
              sorted(Json{{"x", 0.1}, {"y", 100.0 / 700}, {"width", 0.2}, {"height", 100.0 / 700}}));
    EXPECT_EQ(sorted(element["viewport"]),
              sorted(Json{{"width", 1000}, {"height", 700}, {"scroll_x", 0}, {"scroll_y", 0}}));
    // The form of JavaScript's toISOString(): UTC with three digits of milliseconds. The time
    // itself changes with each run, so just its shape is checked.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(QString::fromStdString(element["captured_at"].get<std::string>()))
                    .hasMatch())
        << element["captured_at"];
    // The outline sits at the box's place in the viewport. It must ignore the pointer, or the next
    // press would hit the outline instead of the element under it. The z value is the largest a
    // signed 32-bit number can hold, which keeps it above the page's content.
    EXPECT_EQ(f.outline(), Json({{"left", "100px"},
                                 {"top", "100px"},
                                 {"width", "200px"},
                                 {"height", "100px"},
                                 {"position", "fixed"},
                                 {"events", "none"},
                                 {"z", "2147483647"},
                                 {"parent", true}}));
    // The page's own listeners saw none of it.
    EXPECT_EQ(f.seen(), "");

    // A drag further than 6 pixels is a region, wherever it started.
    picked = f.pick(QPoint(120, 500), QPoint(320, 640));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["mode"], "region");
    // From 120,500 to 320,640 is 200 by 140 pixels, so x is 120/1000, y 500/700, the width
    // 200/1000 and the height 140/700.
    EXPECT_EQ(sorted(picked[0]["bounds"]),
              sorted(Json{{"x", 0.12}, {"y", 500.0 / 700}, {"width", 0.2}, {"height", 140.0 / 700}}));
    EXPECT_EQ(f.outline()["width"], "200px");
    EXPECT_EQ(f.outline()["height"], "140px");
    // How the outline looks over the page, for a person to check.
    const auto shot = f.call("screenshot", args({{"id", "c"}}));
    ASSERT_TRUE(shot.value && shot.value->is_binary());
    QFile png(test::artifactDir("browser") + "/comment-region.png");
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(reinterpret_cast<const char*>(shot.value->get_binary().data()),
              qsizetype(shot.value->get_binary().size()));
    png.close();
    // A small wobble is still a pick of the element.
    picked = f.pick(QPoint(150, 150), QPoint(154, 154));
    // The drag goes 4 pixels each way, about 5.7 in a straight line, which is below the 6 pixels a
    // region needs.
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["mode"], "element");

    // Elements without ids are named by their places, outermost first.
    const Json word =
        Json::parse(f.evaluate("c",
                               "(() => { const r = document.querySelector('span').getBoundingClientRect();"
                               " return [r.left + 5, r.top + r.height / 2]; })()")
                        .toStdString());
    // The word's place depends on the fonts of the machine, so it is asked from the page: 5 pixels
    // inside its left edge, at half its height.
    picked = f.pick(QPoint(int(word[0].get<double>()), int(word[1].get<double>())));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["text"], "word");
    // nth-of-type counts from 1 among siblings with the same tag, so p:nth-of-type(2) is the
    // second paragraph of its section, whatever other elements stand between.
    EXPECT_EQ(picked[0]["selector"],
              "html:nth-of-type(1) > body:nth-of-type(1) > main:nth-of-type(1) > section:nth-of-type(1) > "
              "p:nth-of-type(2) > span:nth-of-type(1)");

    // A text cut at 2,000 units keeps a pair of surrogates whole.
    picked = f.pick(QPoint(600, 320));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["selector"], "#long");
    // 1,999 instead of 2,000: the last unit allowed would have been the first half of a pair. Half
    // a pair is not a character and has no valid UTF-8 form.
    EXPECT_EQ(QString::fromStdString(picked[0]["text"].get<std::string>()), QString(1999, QLatin1Char('a')));

    // Links do not follow while picking.
    picked = f.pick(QPoint(600, 150));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["selector"], "#away");
    // Following a link starts a little after the click, so the address is checked only after a
    // pause.
    test::spinFor(300);
    EXPECT_EQ(f.host->tab("c")->url().path(), "/comment.html");

    // A reloaded page keeps picking.
    f.evaluate("c", "(window.__before = true, 1)");
    // The mark set just before lives in the old document. Once it is gone and the mode is on, the
    // new document must have received the mode without another call to "comment".
    f.call("reload", args({{"id", "c"}}));
    ASSERT_TRUE(test::spinUntil(
        [&] { return f.evaluate("c", "!window.__before && window.__keltoComment === true") == "true"; }, 10'000));
    // The outline belonged to the old document; the new one gets its own with its first pick.
    EXPECT_EQ(f.outline(), Json(nullptr));
    // A fresh page drops presses for a moment.
    ASSERT_TRUE(test::spinUntil([&] { return (picked = f.pick(QPoint(150, 150))).size() == 1; }, 20'000));
    // Attempts may have been repeated, so the element is checked on the one that succeeded.
    EXPECT_EQ(picked[0]["selector"], "#box");
    EXPECT_TRUE(f.outline().is_object());

    // Off: no event, no outline, and the page has its presses back.
    f.comment(false);
    EXPECT_TRUE(f.pick(QPoint(150, 150)).empty());
    EXPECT_EQ(f.outline(), Json(nullptr));
    // The reload emptied the log, and the pick after it left nothing there. What is found now is
    // exactly the one press made since the mode was switched off.
    EXPECT_TRUE(test::spinUntil([&] { return f.seen() == "pointerdown mousedown pointerup click"; }, 3'000))
        << f.seen();

    // A press begun before the picker was switched off ends in no pick.
    auto send = [&](const char* type) {
        // The events are made by script because real presses can't be split around a change of
        // mode with certainty. dispatchEvent() runs the listeners before it returns, and bubbling
        // lets listeners further up the page see the event.
        f.evaluate("c", QStringLiteral("(document.getElementById('box').dispatchEvent(new PointerEvent('%1',"
                                       " {bubbles: true, clientX: 150, clientY: 150})), 1)")
                            .arg(QLatin1String(type)));
    };
    f.comment(true);
    // The press starts with the mode on, ends with it off, and a lone release follows once it is
    // on again. If the start point outlived the switch, that last release would complete a pick.
    send("pointerdown");
    f.comment(false);
    send("pointerup");
    f.comment(true);
    f.events.clear();
    send("pointerup");
    test::spinFor(300);
    EXPECT_TRUE(f.eventsOf("selection").empty());
    // While the same pair, in one mode, picks.
    send("pointerdown");
    send("pointerup");
    // Proves that made-up events can pick at all; without this, the empty result above would show
    // nothing.
    EXPECT_TRUE(test::spinUntil([&] { return f.eventsOf("selection").size() == 1; }, 3'000));
}

// Only the main frame may send picks. The page holds a frame that tries the same message, and the
// test then sends the identical body from the main frame for comparison.
TEST(BrowserComment, AFrameHasNoWayToTheHost) {
    test::TempHome home;
    BrowserFixture f;
    f.openTab("p", testSite().url("/posting.html"));
    f.call("comment", args({{"id", "p"}, {"enabled", true}}));
    // The frame loads on its own, later than the page around it, so its post function is awaited
    // before it is called.
    ASSERT_TRUE(test::spinUntil(
        [&] { return f.evaluate("p", "typeof document.getElementById('frame').contentWindow.post") == "\"function\""; },
        10'000));
    const char* body = "{mode: 'element', url: 'u', title: 't', selector: 's', text: 'frame', captured_at: 'c'}";
    f.events.clear();
    // The frame's own function is called, so the message would come from the frame although the
    // script starts in the main one. Its answer is expected to be an empty text.
    const QString routes = f.evaluate(
        "p", QStringLiteral("document.getElementById('frame').contentWindow.post('keltoSelection', %1)").arg(body));
    EXPECT_EQ(routes, "\"\"");
    // The same body from the main frame passes, so the frame's was the one refused.
    f.evaluate("p", QStringLiteral("(window.webkit.messageHandlers.keltoSelection.postMessage(%1), 1)").arg(body));
    ASSERT_TRUE(test::spinUntil([&] { return !f.eventsOf("selection").empty(); }, 3'000));
    // Leaves time for a late message from the frame, which would otherwise arrive after the count.
    test::spinFor(300);
    // Both senders use the same body, so the content can't tell them apart; the count does. Had
    // the frame's message got through as well, there would be two events.
    ASSERT_EQ(f.eventsOf("selection").size(), 1u);
    EXPECT_EQ(f.eventsOf("selection")[0]["text"], "frame");
    EXPECT_EQ(f.eventsOf("selection")[0]["id"], "p");
}
