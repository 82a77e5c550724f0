/*
 * Exercises the operations that change a studio design, and the standard page templates. A short
 * outline is parsed to JSON, encoded as text and given to a StudioDocument; an operation then
 * returns another document, which is turned back into an outline and compared with the expected
 * one. Refused operations come in two kinds, and the tests keep them apart: some hand back a
 * document with identical text, others throw a Failure whose message is checked. Changed documents
 * are in most tests also put through the runtime's own document check. Tests share constants and
 * helpers but no mutable state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/jorv/runtime/jorv_document.h"
#include "app/jorv/studio/studio_document.h"
#include "app/jorv/studio/studio_templates.h"
#include "engine/failure.h"
#include "engine/json_read.h"

using namespace kelto;

namespace {

// Designs are written as outlines: pages separated by " | " (ids "main",
// "p1", "p2", ...), nodes by ",", children in parentheses. An id starting
// with "s" is a section (with a `children` list only when parentheses
// follow), any other id a text node.
class Outline {
public:
    explicit Outline(std::string text) : m_text(std::move(text)) {}

    // Reads from m_at to the end of the text, so it is meant to be called once: a second call
    // would start at the end and return a single empty page. A bar opens another page even with
    // nothing behind it, so "a | " gives main with one node and p1 with none.
    Json document() {
        Json pages = Json::array();
        int n = 0;
        while (true) {
            Json page = Json::object();
            page["id"] = n == 0 ? std::string("main") : "p" + std::to_string(n);
            page["title"] = "页面";
            page["nodes"] = list();
            pages.push_back(std::move(page));
            ++n;
            skipSpaces();
            // Tested after the page is stored, so an empty outline still yields the page main.
            if (m_at >= m_text.size()) break;
            // list() stops at the end, a ')' or a '|', so anything but a bar here is an unmatched
            // parenthesis in the outline. It is reported and then stepped over, which keeps the
            // loop moving.
            EXPECT_EQ(m_text[m_at], '|') << m_text;
            ++m_at;
        }
        return Json{{"spec", "jorv.studio/1"},
                    {"title", "设计"},
                    {"requirement", ""},
                    {"layout", "adaptive"},
                    {"pages", std::move(pages)}};
    }

private:
    void skipSpaces() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }
    Json list() {
        Json nodes = Json::array();
        skipSpaces();
        // Stops in front of ')' or '|' without consuming it: node() steps over the parenthesis and
        // document() over the bar.
        while (m_at < m_text.size() && m_text[m_at] != ')' && m_text[m_at] != '|') {
            nodes.push_back(node());
            skipSpaces();
            if (m_at < m_text.size() && m_text[m_at] == ',') ++m_at;
            skipSpaces();
        }
        return nodes;
    }
    Json node() {
        // The id is the run of letters and digits at the cursor and must not be empty, because its
        // first character decides the kind. The cast matters because isalnum is undefined for
        // negative values, which a plain char can hold.
        std::string id;
        while (m_at < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_at]))) id += m_text[m_at++];
        const bool section = id.front() == 's';
        Json n = Json::object();
        // Members are added in the order that the expected texts use (id, kind, label, action,
        // target, props). Some tests compare a node's encoded text, so a different order here
        // would fail them.
        n["id"] = id;
        n["kind"] = section ? "section" : "text";
        n["label"] = id;
        n["action"] = "none";
        n["target"] = "";
        n["props"] = Json::object();
        if (m_at < m_text.size() && m_text[m_at] == '(') {
            ++m_at;
            // Recursion reads the nested list up to its closing parenthesis. "s1()" therefore gets
            // an empty `children` list while "s1" gets none, a difference the depth cases depend
            // on.
            n["children"] = list();
            ++m_at;  // ')'
        }
        return n;
    }

    std::string m_text;
    // One cursor shared by document(), list() and node(); each leaves it just behind what it has
    // read, which is how nested calls continue from the right place.
    std::size_t m_at = 0;
};

// Goes through encoded text rather than handing over the JSON, so each design starts from the same
// kind of input as a stored document.
StudioDocument design(const std::string& outline) { return StudioDocument(dumpJson(Outline(outline).document())); }

std::string shapeOf(const Json& list) {
    std::string out;
    for (const Json& node : list) {
        if (!out.empty()) out += ',';
        out += node.value("id", "?");
        // Parentheses show that the list exists, not that it has entries: a section with an empty
        // list prints as "n1()", one without a list as "n1".
        if (node.contains("children")) out += '(' + shapeOf(node["children"]) + ')';
    }
    return out;
}

// The outline of a design, in the form `design` reads.
std::string shape(const StudioDocument& doc) {
    std::string out;
    for (const Json& page : doc.pages()) {
        // Written before the page's nodes, so a last page that has become empty still shows as a
        // trailing separator, as in "a,b | ".
        if (!out.empty()) out += " | ";
        out += shapeOf(page["nodes"]);
    }
    return out;
}

// What every document the operations make must be: text that encodes back
// to itself, and a document the runtime accepts.
void expectSound(const StudioDocument& doc) {
    // Parsing and encoding again must give the same bytes, so member order and spacing count as
    // well as values.
    EXPECT_EQ(dumpJson(parseJson(doc.text())), doc.text());
    try {
        // Only the construction matters: the runtime's type reports a document it does not accept
        // by throwing a Failure.
        JorvDocument checked(doc.json());
    } catch (const Failure& failure) {
        ADD_FAILURE() << "refused by the runtime: " << failure.toString().toStdString() << " in " << doc.text();
    }
}

// Builds an outline of top-level text nodes, so leaves(3) is "x0,x1,x2" and count is exactly the
// number of components. A prefix starting with "s" would make them sections.
std::string leaves(int count, const char* prefix = "x") {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(prefix) + std::to_string(i);
    return out;
}

// Sections s0 … s6, each inside the one before: s<n> sits at depth n, and
// s6, at the deepest depth, has no `children` list.
const std::string kChain = "s0(s1(s2(s3(s4(s5(s6))))))";

// Gives the failure's text, or "(none)" when run returns normally, so a missing failure shows up
// as a plain mismatch. Exceptions of other types pass through and fail the test by themselves.
template <typename F>
QString failureOf(F&& run) {
    try {
        run();
    } catch (const Failure& failure) {
        return failure.toString();
    }
    return QStringLiteral("(none)");
}

}  // namespace

TEST(StudioDocumentTest, BlankIsTheNewDesignAndEncodesBackToItself) {
    const StudioDocument blank = StudioDocument::blank();
    // Compared as text, which pins the member order and the compact encoding along with the
    // default values.
    EXPECT_EQ(blank.text(), R"({"spec":"jorv.studio/1","title":"未命名应用","requirement":"","layout":"adaptive",)"
                            R"("pages":[{"id":"main","title":"首页","nodes":[]}]})");
    EXPECT_EQ(blank.json(), parseJson(blank.text()));
    EXPECT_EQ(blank.title(), "未命名应用");
    expectSound(blank);
    // A change that changes nothing keeps the text, so the channel drops it.
    EXPECT_EQ(blank.change([](Json&) {}).text(), blank.text());
}

TEST(StudioDocumentTest, ViewsAreFreshCopiesInPreOrder) {
    const StudioDocument doc = design("a,s1(b,s2(c)),d | e");
    std::vector<std::string> ids;
    // One flat list covers all pages: each section comes directly before its own children, and the
    // nodes of main come before those of p1.
    for (const Json& node : doc.nodes()) ids.push_back(node["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "s1", "b", "s2", "c", "d", "e"}));
    ASSERT_EQ(doc.pages().size(), 2u);
    EXPECT_EQ(doc.pages()[1]["id"], "p1");

    const std::string before = doc.text();  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
    Json json = doc.json();
    // Both views are altered after a copy of the text was taken; if either one referred to the
    // document's own data, the comparison below would differ.
    json["title"] = "changed";
    auto nodes = doc.nodes();
    nodes[0]["label"] = "changed";
    EXPECT_EQ(doc.text(), before);
    // Copies share the text rather than copying it.
    const StudioDocument copy = doc;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
    // Compares addresses, not contents: equal text in two separate strings would fail here.
    EXPECT_EQ(&copy.text(), &doc.text());
}

TEST(StudioDocumentTest, InsertAppendsANewNodeWithinTheLimit) {
    // Each call returns another document, so the second insertion has to be made on the result of
    // the first to keep both nodes.
    const StudioDocument doc = design("a,s1(b)").insert("main", "section", "n1").insert("main", "button", "n2");
    expectSound(doc);
    EXPECT_EQ(shape(doc), "a,s1(b),n1(),n2");
    // In the flat order a, s1, b, n1, n2 the new nodes have the indexes 3 and 4. The section is
    // created with an empty `children` list and the button without one.
    const auto nodes = doc.nodes();
    EXPECT_EQ(dumpJson(nodes[3]),
              R"({"id":"n1","kind":"section","label":"分区","action":"none","target":"","props":{},"children":[]})");
    EXPECT_EQ(dumpJson(nodes[4]),
              R"({"id":"n2","kind":"button","label":"按钮","action":"none","target":"","props":{}})");

    // Walks over the limit of 120 components: 119 leaves leave room for one, and the insertion
    // after that returns the same text instead of throwing.
    const StudioDocument at119 = design(leaves(119));
    const StudioDocument at120 = at119.insert("main", "text", "last");
    EXPECT_EQ(at120.nodes().size(), 120u);
    expectSound(at120);
    EXPECT_EQ(at120.insert("main", "text", "more").text(), at120.text());

    // Uses the design with 119 components, which still has room, so the limit cannot be what stops
    // these calls.
    EXPECT_EQ(failureOf([&] { (void)at119.insert("main", "widget", "n"); }), "Invalid argument(s): Unknown component");
    // The kind is checked before the page is looked up.
    EXPECT_EQ(failureOf([&] { (void)at119.insert("nowhere", "widget", "n"); }),
              "Invalid argument(s): Unknown component");
    // With a known kind the page lookup is reached, and an unknown page throws rather than leaving
    // the design as it was.
    EXPECT_EQ(failureOf([&] { (void)at119.insert("nowhere", "text", "n"); }), "Bad state: No element");
}

TEST(StudioDocumentTest, PlaceDropsWithinDepthAndNeverIntoItself) {
    struct Case {
        const char* name;
        std::string outline;
        // Either a component kind, which creates a new node, or "jorv-move:" followed by the id of
        // a node already in the design.
        const char* source;
        // The id of the node dropped on; the empty string means the page itself and puts the node
        // at the end of its list.
        const char* target;
        // With neither flag set the node goes before the target. `inside` asks for nesting, and
        // where that is not possible `after` decides on which side of the target the node lands.
        StudioPlacement placement;
        std::string expected;  // "" : unchanged
    };
    // The deepest allowed depth is 6, counted from 0. A section with an empty list needs room for
    // one more level, so inside s4 it sits at depth 5 and fits, while inside s5 it would sit at 6
    // and is refused. For the subtree s7(s8(s9)), landing inside s4 gives depths 5, 6 and 7, one
    // too many; inside s3 they are 4, 5 and 6. Unlike insert(), an unknown kind here leaves the
    // design unchanged instead of throwing.
    const std::vector<Case> cases = {
        {"a leaf inside a container at depth 5 lands at depth 6",
         kChain,
         "button",
         "s5",
         {.inside = true},
         "s0(s1(s2(s3(s4(s5(s6,n))))))"},
        {"inside a container at depth 6 lands before it",
         kChain,
         "button",
         "s6",
         {.inside = true},
         "s0(s1(s2(s3(s4(s5(n,s6))))))"},
        {"or after it", kChain, "button", "s6", {.after = true, .inside = true}, "s0(s1(s2(s3(s4(s5(s6,n))))))"},
        {"an empty container at depth 6 is too deep", kChain, "section", "s6", {.inside = true}, ""},
        {"an empty container inside depth 5 is too deep", kChain, "section", "s5", {.inside = true}, ""},
        {"an empty container inside depth 4 fits",
         kChain,
         "section",
         "s4",
         {.inside = true},
         "s0(s1(s2(s3(s4(s5(s6),n())))))"},
        {"a subtree of height 3 inside depth 4 is too deep",
         kChain + ",s7(s8(s9))",
         "jorv-move:s7",
         "s4",
         {.inside = true},
         ""},
        {"inside depth 3 it fits",
         kChain + ",s7(s8(s9))",
         "jorv-move:s7",
         "s3",
         {.inside = true},
         "s0(s1(s2(s3(s4(s5(s6)),s7(s8(s9))))))"},
        {"onto itself", "a,s1(b,c)", "jorv-move:s1", "s1", {.inside = true}, ""},
        {"onto its own descendant", "a,s1(b,s2(c))", "jorv-move:s1", "c", {.after = true}, ""},
        {"later in the same list, after", "a,b,c", "jorv-move:a", "c", {.after = true}, "b,c,a"},
        {"to the next place, after", "a,b,c", "jorv-move:a", "b", {.after = true}, "b,a,c"},
        {"earlier in the same list, before", "a,b,c", "jorv-move:c", "a", {}, "c,a,b"},
        {"into a container", "a,s1()", "jorv-move:a", "s1", {.inside = true}, "s1(a)"},
        {"into a container without a list", "a,s1", "jorv-move:a", "s1", {.inside = true}, "s1(a)"},
        {"inside a leaf means before it", "a,b", "button", "b", {.inside = true}, "a,n,b"},
        {"on the page itself", "a,s1(b)", "jorv-move:b", "", {}, "a,s1(),b"},
        {"from another page", "a | b", "jorv-move:b", "a", {.after = true}, "a,b | "},
        {"an unknown target", "a,b", "button", "zz", {}, ""},
        {"an unknown moving id", "a,b", "jorv-move:zz", "a", {}, ""},
        {"an unknown kind", "a,b", "widget", "a", {}, ""},
    };
    for (const Case& c : cases) {
        const StudioDocument doc = design(c.outline);
        // The last argument is the id for a newly created node; moved nodes keep their own, which
        // is why "n" appears in the expected outlines of new components only.
        const StudioDocument placed = doc.place("main", c.source, c.target, c.placement, "n");
        // Unchanged is checked on the full text, which also covers the labels, props and ids of
        // pages that an outline does not show.
        if (c.expected.empty()) {
            EXPECT_EQ(placed.text(), doc.text()) << c.name;
        } else {
            EXPECT_EQ(shape(placed), c.expected) << c.name;
            expectSound(placed);
        }
    }
}

TEST(StudioDocumentTest, PlaceAtTheLimitStillMovesAndNeedsItsPage) {
    const StudioDocument full = design(leaves(120));
    // A new component would be the 121st, so the drop is ignored.
    EXPECT_EQ(full.place("main", "text", "x0", {}, "n").text(), full.text());
    // A move leaves the count at 120, so the limit must not stop it. x0 goes from the first place
    // to behind x119, the last.
    const StudioDocument moved = full.place("main", "jorv-move:x0", "x119", {.after = true}, "n");
    EXPECT_EQ(moved.nodes().back()["id"], "x0");
    expectSound(moved);
    // The page is looked up even though the moving node exists, and an unknown one throws, unlike
    // an unknown target or moving id.
    EXPECT_EQ(failureOf([&] { (void)full.place("nowhere", "jorv-move:x0", "", {}, "n"); }), "Bad state: No element");
}

TEST(StudioDocumentTest, MoveRemoveAndUpdateFindNodesAtAnyDepth) {
    struct Case {
        const char* name;
        std::function<StudioDocument(const StudioDocument&)> run;
        std::string expected;  // "" : unchanged
    };
    const std::string outline = "a,b,s1(c,d,e) | f";
    // moveNode() shifts a node by a number of places within its own list and stops at the ends.
    // Moving a by 9 puts it last on main and not on the next page; moving c by -5 changes nothing,
    // since c is already first inside s1. An update whose second argument is not an object is
    // ignored.
    const std::vector<Case> cases = {
        {"down one", [](const auto& d) { return d.moveNode("a", 1); }, "b,a,s1(c,d,e) | f"},
        {"up one, nested", [](const auto& d) { return d.moveNode("e", -1); }, "a,b,s1(c,e,d) | f"},
        {"past the start stays first", [](const auto& d) { return d.moveNode("c", -5); }, ""},
        {"past the end goes last", [](const auto& d) { return d.moveNode("a", 9); }, "b,s1(c,d,e),a | f"},
        {"move of an unknown id", [](const auto& d) { return d.moveNode("zz", 1); }, ""},
        {"remove a subtree", [](const auto& d) { return d.removeNode("s1"); }, "a,b | f"},
        {"remove a nested node", [](const auto& d) { return d.removeNode("d"); }, "a,b,s1(c,e) | f"},
        {"remove on another page", [](const auto& d) { return d.removeNode("f"); }, "a,b,s1(c,d,e) | "},
        {"remove an unknown id", [](const auto& d) { return d.removeNode("zz"); }, ""},
        {"update an unknown id",
         [](const auto& d) {
             return d.updateNode("zz", Json{{"label", "x"}});
         },
         ""},
        {"update with no map", [](const auto& d) { return d.updateNode("a", Json::array()); }, ""},
    };
    const StudioDocument doc = design(outline);
    for (const Case& c : cases) {
        const StudioDocument result = c.run(doc);
        if (c.expected.empty()) {
            EXPECT_EQ(result.text(), doc.text()) << c.name;
        } else {
            EXPECT_EQ(shape(result), c.expected) << c.name;
            expectSound(result);
        }
    }

    // The target p1 is the id Outline gives the second page, so the navigation points to a page
    // that exists.
    const StudioDocument updated = doc.updateNode(
        "d", Json{{"label", "新"}, {"props", Json{{"tone", "info"}}}, {"action", "navigate"}, {"target", "p1"}});
    expectSound(updated);
    // Index 4 is d in the flat order a, b, s1, c, d, e, f. The values change while the members
    // keep their places.
    EXPECT_EQ(dumpJson(updated.nodes()[4]),
              R"({"id":"d","kind":"text","label":"新","action":"navigate","target":"p1","props":{"tone":"info"}})");
    // Whole values are replaced, new members appended.
    const StudioDocument replaced = updated.updateNode("d", Json{{"props", Json{{"size", 2}}}, {"note", "x"}});
    // `props` is not merged: after the second update the earlier "tone" is gone and "size" is all
    // that remains.
    EXPECT_EQ(dumpJson(replaced.nodes()[4]["props"]), R"({"size":2})");
    EXPECT_EQ(replaced.nodes()[4]["note"], "x");

    // Every node with the id changes, not only the first.
    const StudioDocument twice = design("a | b").change([](Json& d) { d["pages"][1]["nodes"][0]["id"] = "a"; });
    const StudioDocument both = twice.updateNode("a", Json{{"label", "同"}});
    EXPECT_EQ(both.nodes()[0]["label"], "同");
    EXPECT_EQ(both.nodes()[1]["label"], "同");
}

TEST(StudioDocumentTest, DuplicateCopiesASubtreeWithFreshIdsWithinTheLimit) {
    // Makes an id source that records what it hands out, so a test can see both the ids and how
    // often it was asked. The returned function keeps the pointer, so the vector has to outlive
    // it.
    const auto source = [](std::vector<QString>* given) {
        return [given] {
            // Numbered by the ids given so far, so the first one after a clear is copy0.
            QString id = QStringLiteral("copy%1").arg(given->size());
            given->push_back(id);
            return id;
        };
    };
    std::vector<QString> given;
    const std::string section = "s1(b,c)";
    // Three nodes in the section and 114 leaves make 117; the copy adds three and reaches the
    // limit of 120 exactly.
    const StudioDocument at117 = design(section + "," + leaves(114));
    const StudioDocument duplicated = at117.duplicateNode("s1", source(&given));
    expectSound(duplicated);
    EXPECT_EQ(duplicated.nodes().size(), 120u);
    // One id per copied node, parent first: copy0 is for s1, copy1 for b and copy2 for c.
    EXPECT_EQ(given, (std::vector<QString>{"copy0", "copy1", "copy2"}));
    const std::string head = "s1(b,c),copy0(copy1,copy2),x0,";
    // The copy goes directly behind its original, in front of x0, instead of to the end of the
    // page.
    EXPECT_EQ(shape(duplicated).substr(0, head.size()), head);
    EXPECT_EQ(duplicated.nodes()[3]["label"], "s1");  // the copy keeps everything but its ids

    given.clear();
    // With one leaf more, 118 and 3 would make 121, so the whole copy is refused rather than cut
    // short.
    const StudioDocument at118 = design(section + "," + leaves(115));
    EXPECT_EQ(at118.duplicateNode("s1", source(&given)).text(), at118.text());
    // The size is checked before the first id is requested, so a refused copy uses up none.
    EXPECT_TRUE(given.empty());

    const StudioDocument doc = design("a,s1(b)");
    EXPECT_EQ(doc.duplicateNode("zz", source(&given)).text(), doc.text());
    // The source returns the id of a node already in the design, which throws instead of leaving
    // two nodes with one id.
    EXPECT_EQ(failureOf([&] { (void)doc.duplicateNode("s1", [] { return QStringLiteral("b"); }); }),
              "Invalid argument(s): Duplicate component ID");
    // A source that repeats itself fails on the child's id.
    EXPECT_EQ(failureOf([&] { (void)doc.duplicateNode("s1", [] { return QStringLiteral("twin"); }); }),
              "Invalid argument(s): Duplicate component ID");
}

TEST(StudioDocumentTest, RemovePageClearsOnlyNavigationsAimedAtIt) {
    // The last remaining page cannot be removed; the call returns the same text.
    const StudioDocument single = design("a");
    EXPECT_EQ(single.removePage("main").text(), single.text());

    // Sets up four references: a and the nested b navigate to p1, c has the same target under
    // another action, and e on p2 navigates to main.
    const StudioDocument doc = design("a,s1(b),c | d | e").change([](Json& d) {
        auto& main = d["pages"][0]["nodes"];
        main[0]["action"] = "navigate";
        main[0]["target"] = "p1";
        main[1]["children"][0]["action"] = "navigate";  // nested
        main[1]["children"][0]["target"] = "p1";
        main[2]["action"] = "notice";
        main[2]["target"] = "p1";
        d["pages"][2]["nodes"][0]["action"] = "navigate";
        d["pages"][2]["nodes"][0]["target"] = "main";
    });
    expectSound(doc);
    const StudioDocument removed = doc.removePage("p1");
    expectSound(removed);
    EXPECT_EQ(shape(removed), "a,s1(b),c | e");
    const auto nodes = removed.nodes();
    // The flat order after the removal is a, s1, b, c, e. Both the action and the target of a are
    // reset, and b at index 2 shows that nested nodes are reached too.
    EXPECT_EQ(nodes[0]["action"], "none");
    EXPECT_EQ(nodes[0]["target"], "");
    EXPECT_EQ(nodes[2]["action"], "none");
    // The action decides, not the target: c is no navigation, so it keeps p1 although that page is
    // gone.
    EXPECT_EQ(nodes[3]["action"], "notice");
    EXPECT_EQ(nodes[3]["target"], "p1");
    EXPECT_EQ(nodes[4]["target"], "main");
    EXPECT_EQ(doc.removePage("nowhere").text(), doc.text());
}

TEST(StudioDocumentTest, AddTemplateAppendsARenumberedPageWithinBothLimits) {
    const StudioDocument offline = StudioDocument::blank().addTemplate("offline", "p");
    expectSound(offline);
    const Json page = offline.pages().back();
    EXPECT_EQ(page["title"], "连接恢复");
    std::vector<std::string> keys;
    for (const auto& [key, value] : page.items()) keys.push_back(key);
    // The page's id comes last because it is added to a copy that already holds title and nodes;
    // the order is part of the encoded text.
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "nodes", "id"}));
    EXPECT_EQ(page["id"], "p");
    // Node ids are the page id, an underscore and a running number, so the caller has to supply
    // only the page id.
    EXPECT_EQ(shapeOf(page["nodes"]), "p_0,p_1");

    // Renumbering runs across the whole template, parents first.
    EXPECT_EQ(shapeOf(StudioDocument::blank().addTemplate("edit", "q").pages().back()["nodes"]), "q_0(q_1,q_2)");

    // Eleven bars after a single leaf make twelve pages with one component in total, so only the
    // page limit can refuse the template below.
    const StudioDocument twelve = design(leaves(1) + " | | | | | | | | | | | ");
    ASSERT_EQ(twelve.pages().size(), 12u);
    EXPECT_EQ(twelve.addTemplate("offline", "p").text(), twelve.text());
    EXPECT_EQ(offline.addTemplate("no-such-template", "p2").text(), offline.text());

    // A template that would take the design past 120 components is refused
    // like an insertion; the runtime would refuse the document.
    const StudioDocument at119 = design(leaves(119));
    // The template brings two components, and 119 and 2 make 121; with 118 it comes to exactly 120
    // and is accepted.
    EXPECT_EQ(at119.addTemplate("offline", "p").text(), at119.text());
    const StudioDocument at118 = design(leaves(118));
    const StudioDocument filled = at118.addTemplate("offline", "p");
    EXPECT_EQ(filled.nodes().size(), 120u);
    expectSound(filled);
}

TEST(StudioDocumentTest, TemplatesAreTheStandardPages) {
    struct Expected {
        const char* key;
        const char* title;
        // Each node in pre-order: "kind:label", then its props.
        std::vector<std::pair<const char*, const char*>> nodes;
    };
    const char* columns = R"({"columns":[{"key":"title","label":"名称"}],"rows":[]})";
    // The entries are in the order in which the templates are listed, and that order is compared
    // as well. Nested nodes appear flat in pre-order, so the form of "edit" is followed by its two
    // fields.
    const std::vector<Expected> table = {
        {"list", "列表", {{"dataList:记录", columns}}},
        {"table", "表格", {{"dataTable:记录", columns}}},
        {"detail",
         "详情",
         {{"detailFields:详情", R"({"fields":[{"label":"名称","value":""},{"label":"说明","value":""}]})"}}},
        {"edit", "编辑", {{"form:编辑内容", "{}"}, {"input:名称", "{}"}, {"multilineField:说明", "{}"}}},
        {"search", "搜索结果", {{"searchField:搜索", "{}"}, {"dataList:搜索结果", columns}}},
        {"settings", "设置", {{"section:设置项目", "{}"}, {"toggle:启用选项", "{}"}}},
        {"permissions", "权限管理", {{"permissionManager:权限管理", "{}"}}},
        {"files", "文件与成果", {{"filePicker:导入文件", "{}"}, {"assetList:文件列表", "{}"}}},
        {"export", "保存成果", {{"exportPanel:保存成果", "{}"}}},
        {"jobs", "任务", {{"jobList:任务列表", "{}"}}},
        {"notifications", "通知", {{"notificationList:通知列表", "{}"}}},
        {"sharing", "分享", {{"sharePanel:分享", "{}"}}},
        {"members", "成员", {{"members:成员管理", "{}"}}},
        {"comments", "评论", {{"comments:记录评论", "{}"}}},
        {"offline",
         "连接恢复",
         {{"stateView:连接不可用；输入仍保留。连接恢复后再重试。",
           R"({"state":"offline","message":"连接不可用；输入仍保留。连接恢复后再重试。"})"},
          {"connectionStatus:连接状态", "{}"}}},
        {"conflict",
         "版本冲突",
         {{"conflictNotice:内容发生变化", R"({"local":"","confirmed":""})"}, {"saveStatus:当前版本", "{}"}}},
        {"revoked",
         "访问权限变化",
         {{"stateView:当前访问已撤回，请联系应用所有者。",
           R"({"state":"revoked","message":"当前访问已撤回，请联系应用所有者。"})"},
          {"accessStatus:访问状态", "{}"}}},
        {"resource-pressure",
         "资源不足",
         {{"stateView:当前资源不足，请查看用量后再继续。",
           R"({"state":"error","message":"当前资源不足，请查看用量后再继续。"})"},
          {"resourceUsage:资源用量", "{}"}}},
        {"update-failed",
         "更新恢复",
         {{"stateView:更新未完成；请查看诊断与恢复建议。",
           R"({"state":"error","message":"更新未完成；请查看诊断与恢复建议。"})"},
          {"recoveryPanel:恢复中心", "{}"}}},
        {"backup", "备份", {{"backupPanel:备份", "{}"}}},
        {"restore", "恢复", {{"restorePanel:恢复", "{}"}}},
        {"stop",
         "停止运行",
         {{"runtimeStatus:运行状态", "{}"}, {"helpText:停止操作请使用应用窗口的系统管理菜单。", "{}"}}},
        {"archive", "归档", {{"archive:归档应用", "{}"}}},
        {"archive-viewer", "档案查阅", {{"archiveViewer:档案查阅", "{}"}}},
        {"retention", "保留管理", {{"retentionSettings:保留管理", "{}"}}},
    };
    std::vector<std::string> keys;
    for (const auto& [key, value] : studioTemplates().items()) keys.push_back(key);
    std::vector<std::string> expectedKeys;
    expectedKeys.reserve(table.size());
    for (const Expected& e : table) expectedKeys.push_back(e.key);
    // Comparing whole lists catches a template that was added, dropped or reordered, which looking
    // up the known keys would miss.
    EXPECT_EQ(keys, expectedKeys);

    for (const Expected& e : table) {
        const Json& page = studioTemplates().at(e.key);
        EXPECT_EQ(page["title"], e.title) << e.key;
        const StudioDocument added = StudioDocument::blank().addTemplate(QString::fromUtf8(e.key), "t");
        expectSound(added);
        const Json addedPage = added.pages().back();
        std::vector<Json> nodes;
        // A std::function, because the lambda has to call itself by name. It stores a node before
        // its children, the order in which addTemplate() numbers them.
        std::function<void(const Json&)> collect = [&](const Json& list) {
            for (const Json& node : list) {
                nodes.push_back(node);
                if (node.contains("children")) collect(node["children"]);
            }
        };
        collect(addedPage["nodes"]);
        // Stops the test on a different size, as the loop below uses the same index for both
        // lists.
        ASSERT_EQ(nodes.size(), e.nodes.size()) << e.key;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Json& node = nodes[i];
            const std::string kind = node["kind"];
            const std::string label = node["label"];
            std::string shown = kind;
            shown += ":";
            shown += label;
            EXPECT_EQ(shown, e.nodes[i].first) << e.key;
            // Props are compared as text, so the order of their members counts.
            EXPECT_EQ(dumpJson(node["props"]), e.nodes[i].second) << e.key;
            EXPECT_EQ(node["id"], "t_" + std::to_string(i)) << e.key;
            // Forms are the one kind here that comes with an action; every other node must have
            // "none".
            EXPECT_EQ(node["action"], kind == "form" ? "save" : "none") << e.key;
            EXPECT_EQ(node["target"], "") << e.key;
            // Checked in both directions: a container kind must have the list, even an empty one,
            // and other kinds must not have it.
            EXPECT_EQ(node.contains("children"), jorvContainerKinds().contains(QString::fromStdString(kind))) << e.key;
            std::vector<std::string> order;
            for (const auto& [key, value] : node.items()) order.push_back(key);
            // Cuts off `children`, which follows the six common members on containers. A node with
            // fewer than six would be padded with empty strings and fail the comparison.
            order.resize(6);
            EXPECT_EQ(order, (std::vector<std::string>{"id", "kind", "label", "action", "target", "props"})) << e.key;
        }
        // The template itself still carries its placeholder ids.
        EXPECT_EQ(page["nodes"][0]["id"], "template_" + std::string(page["nodes"][0]["kind"])) << e.key;
    }
}
