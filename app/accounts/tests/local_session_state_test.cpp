#include <gtest/gtest.h>

#include "app/accounts/local_session_state.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {
LocalSessionState read(const char* json) { return LocalSessionState::fromJson(parseJson(std::string_view(json))); }
}  // namespace

TEST(LocalSessionState, ReadsToleratingEveryField) {
    const auto s = read(R"({"projects": {"a": {}, "b": 5}, "recentAttachments": 3})");
    ASSERT_EQ(s.projects.size(), 1);
    EXPECT_EQ(s.projects[0].id, "a");
    EXPECT_EQ(s.projects[0].title, std::nullopt);
    EXPECT_FALSE(s.projects[0].pinned);
    EXPECT_EQ(s.schemaVersion, 1);
    EXPECT_TRUE(s.recentAttachments.isEmpty());
    EXPECT_EQ(s.updatedAt, std::nullopt);

    EXPECT_EQ(read(R"({"schemaVersion": "7"})").schemaVersion, 7);
    EXPECT_EQ(read(R"({"schemaVersion": 3})").schemaVersion, 3);
    for (const char* v : {R"({"schemaVersion": "1.0"})", R"({"schemaVersion": 2.0})", R"({"schemaVersion": null})"}) {
        EXPECT_EQ(read(v).schemaVersion, 1) << v;
    }

    const auto p = read(R"({"projects": {"x": {"pinned": "true", "archived": 1, "title": "   ", "time": " Plan ",
        "groupId": 12, "messages": [1, {"author": null, "text": 5, "metadata": {"kind": "user", "n": null, "k": 2}}],
        "updatedAt": "nonsense"}}})")
                       .projects[0];
    EXPECT_FALSE(p.pinned);
    EXPECT_FALSE(p.archived);
    EXPECT_EQ(p.title, std::nullopt);
    EXPECT_EQ(p.time, " Plan ");
    EXPECT_EQ(p.groupId, "12");
    EXPECT_EQ(p.updatedAt, std::nullopt);
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_EQ(p.messages[0].author, "");
    EXPECT_EQ(p.messages[0].text, "5");
    EXPECT_EQ(p.messages[0].metadataValue("kind"), "user");
    EXPECT_EQ(p.messages[0].metadata.size(), 2);
    const Json written = p.toJson();
    EXPECT_FALSE(written.contains("pinned"));
    EXPECT_FALSE(written.contains("title"));

    const auto ids = read(R"({"deletedProjectIds": [" x ", "x", "", 7, "b"]})");
    EXPECT_EQ(ids.deletedProjectIds, QStringList({"x", "7", "b"}));
    EXPECT_EQ(dumpJson(ids.toJson()["deletedProjectIds"]), R"(["7","b","x"])");
}

TEST(LocalSessionState, WritesKeysInOrderAndOnlyWhenNeeded) {
    const auto s = read(R"({"projectGroups": [{"id": "g", "title": "G", "workspaceRoot": "  /w  ", "locked": true},
                                              {"id": "h", "title": "H", "workspaceRoot": "   "}],
                           "recentAttachments": [{"path": "/a", "label": "", "desktop_context": {"z": 1, "a": 2},
                                                  "editor_context": [1], "addedAt": "2026-01-02T03:04:05.000006Z"}]})");
    EXPECT_EQ(dumpJson(s.toJson()),
              R"({"schemaVersion":1,"recentAttachments":[{"path":"/a","label":"","desktop_context":{"z":1,"a":2},)"
              R"("addedAt":"2026-01-02T03:04:05.000006Z"}],"projectGroups":[{"id":"g","title":"G","locked":true,)"
              R"("workspaceRoot":"/w"},{"id":"h","title":"H"}],"projects":{}})");
    EXPECT_EQ(dumpJson(read("{}").toJson()), R"({"schemaVersion":1,"recentAttachments":[],"projects":{}})");
}

TEST(LocalSessionState, PureOperations) {
    test::ScopedManualClock clock;
    const auto s = read(R"({"projects": {"a": {"title": "A"}, "b": {"recentAttachments": [{"path": "/p"}]}},
                           "recentAttachments": [{"path": "/shared"}]})");
    LocalProjectSession a = s.projectSession("a").copyWith({.title = "A2"});
    const auto kept = s.withProjectSession(a);
    EXPECT_EQ(kept.projects[0].title, "A2");
    EXPECT_EQ(kept.projects[0].id, "a");
    EXPECT_EQ(kept.updatedAt, DateTime::now());
    const auto added = s.withProjectSession(s.projectSession("new"));
    EXPECT_EQ(added.projects.last().id, "new");
    EXPECT_EQ(s.projects.size(), 2);  // the original is unchanged

    EXPECT_EQ(s.attachmentsForProject("a")[0].path, "/shared");
    EXPECT_EQ(s.attachmentsForProject("b")[0].path, "/p");
    EXPECT_EQ(s.copyWith({.activeProjectId = "a"}).copyWith({.clearActiveProjectId = true}).activeProjectId,
              std::nullopt);

    QList<LocalAttachment> list;
    for (const char* path : {"/a", " ", "/a", "/b", "/a "}) list << LocalAttachment{.path = path};
    QStringList paths;
    for (const auto& a : dedupeAttachments(list)) paths << a.path;
    EXPECT_EQ(paths, QStringList({"/a", "/b", "/a "}));
}
