/*
 * Checks how a package's JSON becomes a set of files served under a private origin. Each test
 * builds a KuvPackageResources from a small package, turns a path into a URL on that object's own
 * origin, and looks at the asset that comes back or at the list of kept paths. Covered are path
 * and URL matching, the generated index page, the size limit on assets, and the switch that ends
 * serving.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "engine/testing/test_support.h"
#include "runner/kuv_package_resources.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// The rest is appended as it stands, so it must bring its own leading slash; this lets a case pass
// a query, a doubled slash or nothing at all.
QUrl at(const KuvPackageResources& resources, const QString& rest) {
    return QUrl(QStringLiteral("jorv-kuv://") + resources.origin() + rest);
}

std::optional<QByteArray> bytesAt(const KuvPackageResources& resources, const QString& rest) {
    const auto asset = resources.serve(at(resources, rest));
    return asset ? std::optional(asset->bytes) : std::nullopt;
}

TEST(KuvPackageResources, ServesOnlyWellFormedPathsOfItsOwnOrigin) {
    // The J delimiter is needed because "run()" contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    const KuvPackageResources resources(json(R"J({"assets":{
        "ui.js":"run()", "js/app.js":"nested", "a//b.js":"x", "./a.js":"x", "a/../b.js":"x", "/a.js":"x",
        "a/":"x", "a\\b.js":"x", "a%20b.js":"x", "index.html":"forged", "APP.JS":"upper", "logo.png":"png",
        "font.woff2":"font", "style.css":"body{}", "pic.svg":"<svg/>", "data.json":"{}", "README":"plain"}})J"));
    const KuvPackageResources other(Json::object());
    EXPECT_EQ(resources.origin().size(), 36);
    // QUrl lower-cases host names, so an origin with capitals would not compare equal after a trip
    // through a URL.
    EXPECT_EQ(resources.origin(), resources.origin().toLower());
    EXPECT_NE(resources.origin(), other.origin());

    // An empty contentType means the URL must not be served at all.
    struct Case {
        QString url;
        std::optional<QByteArray> contentType;
    };
    const QString& origin = resources.origin();
    // The path is percent-decoded once: /a%5Cb.js would name the asset a\b.js and /a%2520b.js the
    // asset a%20b.js. Both are in the package, yet neither may be served.
    const std::vector<Case> cases = {
        {QStringLiteral("/ui.js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("/js/app.js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("/APP.JS"), "text/javascript; charset=utf-8"},
        {QStringLiteral("/logo.png"), "text/plain; charset=utf-8"},
        {QStringLiteral("/font.woff2"), "text/plain; charset=utf-8"},
        {QStringLiteral("/README"), "text/plain; charset=utf-8"},
        {QStringLiteral("/style.css"), "text/css; charset=utf-8"},
        {QStringLiteral("/pic.svg"), "image/svg+xml; charset=utf-8"},
        {QStringLiteral("/data.json"), "application/json; charset=utf-8"},
        {QStringLiteral("/index.html"), "text/html; charset=utf-8"},
        // The lookup is exact: APP.JS is no app.js.
        {QStringLiteral("/app.js"), std::nullopt},
        {QStringLiteral("/a//b.js"), std::nullopt},
        {QStringLiteral("/./a.js"), std::nullopt},
        {QStringLiteral("/a/../b.js"), std::nullopt},
        {QStringLiteral("//a.js"), std::nullopt},
        {QStringLiteral("/a/"), std::nullopt},
        {QStringLiteral("/a%5Cb.js"), std::nullopt},
        {QStringLiteral("/a%2520b.js"), std::nullopt},
        {QStringLiteral("/a%20b.js"), std::nullopt},
        {QStringLiteral("/index.html?x=1"), std::nullopt},
        {QStringLiteral("/index.html?"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const auto asset = resources.serve(at(resources, c.url));
        // ASSERT ends the test on a mismatch, so below an asset is present only where a content
        // type is expected.
        ASSERT_EQ(asset.has_value(), c.contentType.has_value());
        if (asset) {
            EXPECT_EQ(asset->contentType, *c.contentType);
        }
    }
    EXPECT_EQ(bytesAt(resources, QStringLiteral("/APP.JS")), QByteArray("upper"));
    EXPECT_NE(bytesAt(resources, QStringLiteral("/index.html")), QByteArray("forged"));
    // Nine package entries have acceptable paths, and index.html is listed once although the
    // package names it too.
    EXPECT_EQ(resources.paths().size(), 10);

    // Other origins, ports, users, schemes.
    for (const QString& url : {QStringLiteral("jorv-kuv://") + other.origin() + QStringLiteral("/ui.js"),
                               QStringLiteral("jorv-kuv://") + origin + QStringLiteral(":8080/ui.js"),
                               QStringLiteral("jorv-kuv://user@") + origin + QStringLiteral("/ui.js"),
                               QStringLiteral("jorv-kuv://user:pw@") + origin + QStringLiteral("/ui.js"),
                               QStringLiteral("https://") + origin + QStringLiteral("/ui.js"),
                               QStringLiteral("jorv-kuvx://") + origin + QStringLiteral("/ui.js")}) {
        SCOPED_TRACE(url.toStdString());
        // Each URL asks for /ui.js, which this object does serve, so the refusal can come only
        // from the scheme, user, host or port.
        EXPECT_FALSE(resources.owns(QUrl(url)));
        EXPECT_FALSE(resources.serve(QUrl(url)));
    }
    EXPECT_TRUE(resources.owns(resources.indexUrl()));
}

TEST(KuvPackageResources, TheIndexPageIsMadeHereWithTheTitleEscaped) {
    const KuvPackageResources titled(json(R"({"title":"A & <b> \"q\" it's","assets":{"index.html":"forged"}})"));
    const auto page = bytesAt(titled, QStringLiteral("/index.html"));
    ASSERT_TRUE(page);
    // The comparison is byte for byte, so a change to the page's markup or whitespace needs the
    // data file changed too.
    EXPECT_EQ(*page, test::readFile(test::sourceDir() + QStringLiteral("/runner/tests/data/kuv_index.html")));

    // A title that is missing, null or not a string gives the default one, as does a package that
    // is not an object.
    for (const Json& package : {json(R"({"title":7})"), json("{}"), json("[]"), json(R"({"title":null})")}) {
        const KuvPackageResources untitled(package);
        EXPECT_TRUE(bytesAt(untitled, QStringLiteral("/index.html"))->contains("<title>Tarsk App</title>"))
            << dumpJson(package);
    }
}

TEST(KuvPackageResources, AssetsThatCannotAllBeKeptAreAllDropped) {
    const std::string half(KuvPackageResources::kMaxAssetBytes / 2, 'a');
    // Skipped entries count for nothing.
    Json exact = Json{{"assets", Json{{"a.js", half}, {"b.js", half}, {"../c.js", "skipped"}}}};
    const KuvPackageResources kept(exact);
    // The two halves fill the limit exactly; the third path is index.html, which does not use up
    // any of it.
    EXPECT_EQ(kept.paths().size(), 3);
    EXPECT_EQ(bytesAt(kept, QStringLiteral("/b.js"))->size(), qsizetype(half.size()));

    Json over = exact;
    // One byte over the limit drops a.js and b.js as well, leaving the generated page.
    over["assets"]["c.js"] = "x";
    const KuvPackageResources dropped(over);
    EXPECT_EQ(dropped.paths(), QStringList{QStringLiteral("index.html")});

    // A multi-byte character counts as its UTF-8 bytes.
    Json wide = Json{{"assets", Json{{"a.js", half}, {"b.js", std::string(half.size() - 2, 'a') + "é"}}}};
    EXPECT_EQ(KuvPackageResources(wide).paths().size(), 3);
    // This has as many characters as half but one byte more, so counting characters would let it
    // pass.
    wide["assets"]["b.js"] = std::string(half.size() - 1, 'a') + "é";
    EXPECT_EQ(KuvPackageResources(wide).paths().size(), 1);

    // A value that is not a string discards its valid neighbours too, unlike a malformed path,
    // which is skipped alone.
    for (const char* shape : {R"({"assets":{"ui.js":"x","n.js":1}})", R"({"assets":{"ui.js":"x","o.js":{}}})",
                              R"({"assets":["ui.js"]})", R"({"assets":"ui.js"})"}) {
        EXPECT_EQ(KuvPackageResources(json(shape)).paths(), QStringList{QStringLiteral("index.html")}) << shape;
    }
}

TEST(KuvPackageResources, NothingIsServedOnceSwitchedOff) {
    KuvPackageResources resources(json(R"({"assets":{"ui.js":"x"}})"));
    // Shows the page was there before the switch, so the refusals below are due to setActive.
    ASSERT_TRUE(bytesAt(resources, QStringLiteral("/index.html")));
    resources.setActive(false);
    EXPECT_FALSE(resources.owns(resources.indexUrl()));
    EXPECT_FALSE(bytesAt(resources, QStringLiteral("/index.html")));
    EXPECT_FALSE(bytesAt(resources, QStringLiteral("/ui.js")));
}

}  // namespace
}  // namespace kelto
