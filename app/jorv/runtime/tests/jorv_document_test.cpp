/*
 * Exercises the document format's validation and reading, partly from fixture files and partly
 * from small documents built in code. The builders nest: a node goes into a page and a page into a
 * document, and each test then changes one detail. Validation happens in the constructor, so most
 * checks construct a temporary and compare the error code it throws, with an empty string meaning
 * acceptance. Limits are tested on both sides of the boundary, so a changed limit shows up as a
 * failure here.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

#include "app/jorv/runtime/jorv_document.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

QString fixtures(const QString& folder) { return test::sourceDir() + "/app/jorv/runtime/tests/fixtures/" + folder; }

Json readJson(const QString& path) { return parseJson(test::readFile(path)); }

// The message of the FormatError `fn` throws, or "" when it throws none.
QString failureOf(const std::function<void()>& fn) {
    // Only FormatError becomes text; another exception type escapes and fails the test, so a crash
    // in validation can't pass for a refusal.
    try {
        fn();
    } catch (const FormatError& e) {
        return e.message();
    }
    return {};
}

// A plain node without props or children; tests add those members afterwards when they matter.
Json node(const std::string& id, const std::string& kind = "text") {
    return Json{{"id", id}, {"kind", kind}, {"label", ""}, {"action", "none"}, {"target", ""}};
}

Json document(Json pages) {
    return Json{{"spec", "jorv.studio/1"},
                {"title", "应用"},
                {"requirement", ""},
                {"layout", "single"},
                {"pages", std::move(pages)}};
}

Json page(const std::string& id, Json nodes = Json::array()) {
    return Json{{"id", id}, {"title", "页面"}, {"nodes", std::move(nodes)}};
}

Json onePage(Json nodes) { return document(Json::array({page("main", std::move(nodes))})); }

// A chain of sections `levels` deep below a page; the innermost node gets
// `innermost` as its own extra member.
Json sectionChain(int levels, const std::string& prefix) {
    // Built from the inside out, because each parent stores a copy of its child. For three levels
    // and prefix "s", s3 is made first, then wrapped by s2 and finally by s1, which is returned.
    Json inner = node(prefix + std::to_string(levels), "section");
    for (int i = levels - 1; i >= 1; --i) {
        Json outer = node(prefix + std::to_string(i), "section");
        outer["children"] = Json::array({inner});
        inner = outer;
    }
    return inner;
}

// The file name decides how a fixture is read: with this prefix it goes through fromPackage,
// otherwise straight to the constructor.
bool isPackage(const QString& name) { return name.startsWith("package-"); }

}  // namespace

TEST(JorvDocument, AcceptedFixturesConstruct) {
    const QStringList names = QDir(fixtures("accepted")).entryList({"*.json"}, QDir::Files, QDir::Name);
    // A minimum count keeps the loop from passing on an empty or misplaced folder.
    ASSERT_GE(names.size(), 4);
    for (const auto& name : names) {
        SCOPED_TRACE(name.toStdString());
        const Json value = readJson(fixtures("accepted/") + name);
        const QString failure = failureOf([&] {
            if (isPackage(name)) {
                EXPECT_TRUE(JorvDocument::fromPackage(value).has_value());
            } else {
                const JorvDocument doc(value);
                // The kept text decodes to the very value it was given.
                EXPECT_EQ(parseJson(std::string_view(doc.text())), value);
            }
        });
        EXPECT_EQ(failure, "");
    }
}

TEST(JorvDocument, RejectedFixturesFailWithTheirCode) {
    const Json expected = readJson(fixtures("rejected/expected.json"));
    const QStringList names = QDir(fixtures("rejected")).entryList({"*.json"}, QDir::Files, QDir::Name);
    // The count catches a fixture that has no expected code, and the existence check in the loop
    // catches a code that has no fixture.
    ASSERT_EQ(std::size_t(names.size()), expected.size() + 1);  // expected.json itself
    for (const auto& [file, code] : expected.items()) {
        SCOPED_TRACE(file);
        const QString name = QString::fromStdString(file);
        ASSERT_TRUE(QFileInfo::exists(fixtures("rejected/") + name));
        const Json value = readJson(fixtures("rejected/") + name);
        const QString failure = failureOf([&] {
            if (isPackage(name)) {
                (void)JorvDocument::fromPackage(value);
            } else {
                (void)JorvDocument(value);
            }
        });
        EXPECT_EQ(failure, QString::fromStdString(code.get<std::string>()));
    }
}

TEST(JorvDocument, CountLimitsAtTheirBoundaries) {
    // 12 pages holding 120 nodes in all construct.
    Json pages = Json::array();
    // Ids run from n0 to n119 across the pages, so no duplicate id can interfere with the count.
    for (int p = 0; p < 12; ++p) {
        Json nodes = Json::array();
        for (int n = 0; n < 10; ++n) nodes.push_back(node("n" + std::to_string(p * 10 + n)));
        pages.push_back(page("p" + std::to_string(p), nodes));
    }
    const Json twelve = document(pages);
    EXPECT_EQ(JorvDocument(twelve).nodes().size(), 120u);

    Json thirteen = twelve;
    // The added page is empty, which keeps the nodes at 120 and leaves the page count as the only
    // fault.
    thirteen["pages"].push_back(page("p12"));
    EXPECT_EQ(failureOf([&] { JorvDocument{thirteen}; }), "STUDIO_PAGE_LIMIT");

    Json extraNode = twelve;
    extraNode["pages"][11]["nodes"].push_back(node("n120"));
    EXPECT_EQ(failureOf([&] { JorvDocument{extraNode}; }), "INVALID_STUDIO_COMPONENT");

    // The 121st node counts wherever it sits, here as a child.
    Json extraChild = twelve;
    // The form takes the place of n119, so the top level still holds 120 nodes and its child is
    // the 121st.
    Json form = node("n119", "form");
    form["children"] = Json::array({node("child")});
    extraChild["pages"][11]["nodes"][9] = form;
    EXPECT_EQ(failureOf([&] { JorvDocument{extraChild}; }), "INVALID_STUDIO_COMPONENT");
}

TEST(JorvDocument, NestingOfSevenLevels) {
    // Sections on levels 0 to 6; the one on level 6 is a leaf.
    EXPECT_EQ(failureOf([&] { JorvDocument{onePage(Json::array({sectionChain(7, "s")}))}; }), "");
    // Level 6 with an empty children list: the list's depth fails first.
    Json deep = sectionChain(7, "s");
    Json* cursor = &deep;
    // Six steps lead from s1 on level 0 down to s7 on level 6.
    for (int i = 1; i < 7; ++i) cursor = &(*cursor)["children"][0];
    (*cursor)["children"] = Json::array();
    EXPECT_EQ(failureOf([&] { JorvDocument{onePage(Json::array({deep}))}; }), "INVALID_STUDIO_NODES");
    (*cursor)["children"] = nullptr;
    // A null children member is treated like an absent one, so it opens no further level.
    EXPECT_EQ(failureOf([&] { JorvDocument{onePage(Json::array({deep}))}; }), "");

    // Props nested past the encoder's cap are refused, not encoded.
    Json props = Json::array();
    // Each pass wraps the previous value in one more list, giving over 400 levels.
    for (int i = 0; i < 400; ++i) props = Json::array({props});
    Json n = node("a");
    n["props"] = Json{{"deep", props}};
    EXPECT_EQ(failureOf([&] { JorvDocument{onePage(Json::array({n}))}; }), "INVALID_STUDIO_DOCUMENT");
    // The same nested list given as the whole document ends in the same code, not in a different
    // failure.
    EXPECT_EQ(failureOf([&] { JorvDocument{Json(props)}; }), "INVALID_STUDIO_DOCUMENT");
}

TEST(JorvDocument, TextLengthLimits) {
    const auto withTitle = [](const QString& title) {
        Json doc = onePage(Json::array());
        doc["title"] = title.toStdString();
        return failureOf([&] { JorvDocument{doc}; });
    };
    // These 80 characters take 240 bytes in UTF-8 and still pass, so the limit isn't a byte count.
    EXPECT_EQ(withTitle(QString(80, QChar(0x4E2D))), "");
    EXPECT_EQ(withTitle(QString(81, 'a')), "INVALID_STUDIO_DOCUMENT");
    // Spaces at the end count too: 78 letters and 3 spaces make 81.
    EXPECT_EQ(withTitle(QString(78, 'a') + "   "), "INVALID_STUDIO_DOCUMENT");
    // UTF-16 units, so a character outside the BMP counts twice.
    EXPECT_EQ(withTitle(QString(78, 'a') + QString::fromUtf8("😀")), "");
    // 79 letters plus a two-unit character make 81, one over the limit.
    EXPECT_EQ(withTitle(QString(79, 'a') + QString::fromUtf8("😀")), "INVALID_STUDIO_DOCUMENT");

    const auto withLabel = [](int units) {
        Json n = node("a");
        n["label"] = std::string(std::size_t(units), 'x');
        return failureOf([&] { JorvDocument{onePage(Json::array({n}))}; });
    };
    EXPECT_EQ(withLabel(2000), "");
    EXPECT_EQ(withLabel(2001), "INVALID_STUDIO_COMPONENT");
    EXPECT_EQ(withLabel(0), "");

    const auto withPageId = [](const std::string& id) {
        return failureOf([&] { JorvDocument{document(Json::array({page(id)}))}; });
    };
    EXPECT_EQ(withPageId(std::string(128, 'a')), "");
    EXPECT_EQ(withPageId(std::string(129, 'a')), "INVALID_STUDIO_PAGE");
    EXPECT_EQ(withPageId("Az09_-"), "");
    EXPECT_EQ(withPageId(""), "INVALID_STUDIO_PAGE");
    // A reserved word is refused although each of its characters is allowed.
    EXPECT_EQ(withPageId("prototype"), "INVALID_STUDIO_PAGE");
    // A newline at the end must be refused as well; a pattern check whose end anchor matches
    // before a final newline would let it through.
    EXPECT_EQ(withPageId("main\n"), "INVALID_STUDIO_PAGE");
    EXPECT_EQ(withPageId("主页"), "INVALID_STUDIO_PAGE");
}

TEST(JorvDocument, EncodedSizeLimitCountsUtf8BytesOfTheCompactText) {
    const auto sized = [](std::size_t bytes) {
        Json doc = onePage(Json::array());
        // Measured with an empty requirement, so its quotes are already counted and each byte of
        // padding adds exactly one to the total.
        const std::size_t base = dumpJson(doc).size();
        // Three-byte characters, then ASCII for the rest.
        std::string pad;
        while (base + pad.size() + 3 <= bytes) pad += "\xE4\xB8\xAD";
        // The loop stops with at most two bytes left to fill, and ASCII letters fill them exactly.
        pad.append(bytes - base - pad.size(), 'r');
        doc["requirement"] = pad;
        EXPECT_EQ(dumpJson(doc).size(), bytes);
        return doc;
    };
    EXPECT_EQ(failureOf([&] { JorvDocument{sized(262'144)}; }), "");
    EXPECT_EQ(failureOf([&] { JorvDocument{sized(262'145)}; }), "STUDIO_DOCUMENT_LIMIT");
    // The size decides before anything else is looked at.
    Json oversized = sized(262'145);
    // The document now has two faults, and the reported code shows which check runs first.
    oversized["spec"] = "jorv.studio/9";
    EXPECT_EQ(failureOf([&] { JorvDocument{oversized}; }), "STUDIO_DOCUMENT_LIMIT");
}

TEST(JorvDocument, MembersReadTheValidatedText) {
    const JorvDocument doc(readJson(fixtures("accepted/full.json")));
    // The surrounding spaces are kept; reading a title doesn't trim it.
    EXPECT_EQ(doc.title(), "  Ünïcode 标题  ");
    const auto pages = doc.pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].id(), "settings");
    EXPECT_EQ(pages[1].title(), "设置");
    ASSERT_EQ(pages[0].nodes().size(), 5u);
    EXPECT_EQ(pages[0].nodes()[0].id(), "main");  // a node may share a page's id

    QStringList order;
    // A parent comes directly before its children: form-1 is followed by name, its first child.
    for (const auto& n : doc.nodes()) order << n.id();
    EXPECT_EQ(order, QStringList({"main", "go", "form-1", "name", "agree", "tags", "sec", "note", "when", "hint",
                                  "save_1", "on", "level", "opts", "back", "perm"}));

    const JorvNode go = pages[0].nodes()[1];
    EXPECT_EQ(go.kind(), "button");
    EXPECT_EQ(go.label(), "去设置");
    EXPECT_EQ(go.action(), "navigate");
    EXPECT_EQ(go.target(), "settings");
    EXPECT_TRUE(go.children().empty());
    EXPECT_EQ(go.props(), Json::object());

    // Returned maps are copies.
    const JorvNode name = pages[0].nodes()[2].children()[0];
    Json props = name.props();
    props["value"] = "changed";
    // The stored value is still the number 12, while the initial values below hold it as the text
    // "12".
    EXPECT_EQ(name.props()["value"], 12);

    const Json expected = parseJson(std::string_view(
        R"({"name":"12","agree":false,"tags":["a","b"],"note":"hello","when":"","on":true,"level":"0.5",)"
        R"("opts":"{\"k\":[1,2]}"})"));
    EXPECT_EQ(doc.initialValues(), expected);
    EXPECT_EQ(dumpJson(doc.initialValues()), dumpJson(expected));  // depth-first order
}

TEST(JorvDocument, InitialValuesOfOddFieldProps) {
    Json nodes = Json::array();
    Json ms = node("ms", "multiSelect");
    ms["props"] = Json{{"values", "a,b"}};  // not a list: no values
    nodes.push_back(ms);
    Json ms2 = node("ms2", "multiSelect");
    nodes.push_back(ms2);
    Json num = node("num", "numberField");
    // A very small number keeps its short exponent form, "1e-7", when turned into field text.
    num["props"] = Json{{"value", 1e-7}};
    nodes.push_back(num);
    Json nul = node("nul", "stepper");
    // A null value starts the field as empty text, not as the word "null".
    nul["props"] = Json{{"value", nullptr}};
    nodes.push_back(nul);
    Json flag = node("flag", "searchField");
    flag["props"] = Json{{"value", true}};
    nodes.push_back(flag);
    Json t = node("t", "toggle");
    // The number 1 isn't a boolean, so the toggle starts as false.
    t["props"] = Json{{"checked", 1}};
    nodes.push_back(t);
    nodes.push_back(node("plain", "text"));
    const JorvDocument doc(onePage(nodes));
    // The text node is not a field and leaves no entry, while the two multiSelect nodes without a
    // usable list start with empty ones.
    EXPECT_EQ(dumpJson(doc.initialValues()), R"({"ms":[],"ms2":[],"num":"1e-7","nul":"","flag":"true","t":false})");
}

TEST(JorvDocument, PackagesWithoutTheFlutterAssetYieldNothing) {
    const Json withoutEntry = parseJson(std::string_view(R"({"assets":{"index.html":"<p></p>"}})"));
    // Each case breaks the path to the asset at a different step, from a package that isn't an
    // object to an entry that is null. None may throw: the check says false and the reader returns
    // nothing.
    const Json cases[] = {
        Json::object(),
        parseJson(std::string_view(R"({"assets":null})")),
        parseJson(std::string_view(R"({"assets":"x"})")),
        parseJson(std::string_view(R"({"assets":{"assets/jorv.application.json":null}})")),
        withoutEntry,
        Json::array(),
    };
    for (const auto& package : cases) {
        EXPECT_FALSE(JorvDocument::isFlutterPackage(package)) << dumpJson(package);
        EXPECT_FALSE(JorvDocument::fromPackage(package).has_value()) << dumpJson(package);
    }
    const auto doc = JorvDocument::fromPackage(readJson(fixtures("accepted/package-flutter.json")));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->nodes().at(0).id(), "name");

    // Text that is not JSON keeps one stable wording.
    try {
        (void)JorvDocument::fromPackage(readJson(fixtures("rejected/package-not-json.json")));
        // Reached only when the bad text was accepted without an exception.
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.toString(), "FormatException: Invalid JSON");
    }
}

TEST(JorvDocument, ValidIdOnValues) {
    EXPECT_TRUE(JorvDocument::validId(Json("a-b_C9")));
    EXPECT_FALSE(JorvDocument::validId(Json(12)));
    // Refused by name, since underscores and letters are otherwise valid in an id.
    EXPECT_FALSE(JorvDocument::validId(Json("__proto__")));
    EXPECT_TRUE(JorvDocument::validId(QString("x")));
    // Letters outside ASCII are refused, just as in the page id checks.
    EXPECT_FALSE(JorvDocument::validId(QString("é")));
}
