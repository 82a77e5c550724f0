/*
 * Checks how a permission observation in a runtime event becomes one completed trace row, and when
 * it gives no row at all. JSON texts are parsed and passed in with a number, and the resulting id,
 * texts and status are compared. The inputs include missing, blank and wrongly typed values,
 * because the conversion has to give a stable result for each of them.
 */
#include <gtest/gtest.h>

#include "app/conversation/runtime_permission_trace_item.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }
Json j(const char* text) { return parseJson(std::string_view(text)); }

TEST(RuntimePermissionTraceItem, Rows) {
    struct Case {
        const char* event;
        // Becomes part of the id when the event has no step id, as in "3_write_file_none", where
        // "none" stands in for the missing target. It keeps repeated actions apart.
        qsizetype length;
        const char* id;
        const char* detail;
    };
    // A step id is trimmed and replaces the rest of the id, so " s7 " ends in "s7" and the 9 is
    // not used. Effects are trimmed and blanks dropped, while numbers are kept: " disk ", "", 3,
    // "net" gives "disk, 3, net". A gate that is an object but lacks a real boolean true reads as
    // denied; one that is not an object is left out.
    const Case cases[] = {
        {R"({"observation":{"action":" write_file "}})", 3, "runtime-permission-shadow-3_write_file_none",
         "write_file · risk=unknown · dry-run=unknown_review · 只记录，不拦截"},
        {R"({"observation":{"action":"write_file","target":"/w/a.md","step_id":" s7 ","risk":"high",
             "dry_run_decision":"ask","enforcement":"enforce","effects":[" disk ", "", 3, "net"],
             "wouldBlock":true,"wouldRequireConfirmation":true,"permissionGateDecision":{"allowed":true}}})",
         9, "runtime-permission-shadow-s7",
         "write_file → /w/a.md · risk=high · dry-run=ask · effects=disk, 3, net · enforce · PermissionGate allowed · "
         "future confirmation, future block"},
        // Loose values count for nothing: "true" as text, effects as a string, a gate that is no map.
        {R"({"observation":{"action":"run","target":"ls","effects":"disk","wouldBlock":"true",
             "wouldRequireConfirmation":1,"permissionGateDecision":"yes","risk":null}})",
         0, "runtime-permission-shadow-0_run_ls", "run → ls · risk=unknown · dry-run=unknown_review · 只记录，不拦截"},
        {R"({"observation":{"action":"run","permissionGateDecision":{"allowed":"true"}}})", 1,
         "runtime-permission-shadow-1_run_none",
         "run · risk=unknown · dry-run=unknown_review · 只记录，不拦截 · PermissionGate denied"},
        {R"({"observation":{"action":5}})", 2, "runtime-permission-shadow-2_5_none",
         "5 · risk=unknown · dry-run=unknown_review · 只记录，不拦截"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const auto item = runtimePermissionTraceItemFromEvent(j(c.event), c.length);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->id, u(c.id));
        EXPECT_EQ(item->kind, u("permission_shadow"));
        EXPECT_EQ(item->title, u("runtime_permission_shadow"));
        EXPECT_EQ(item->detail, u(c.detail));
        EXPECT_EQ(item->displayDetail, u(c.detail));
        EXPECT_EQ(item->status, u("completed"));
        EXPECT_EQ(item->displayTitle, u("权限策略影子评估"));
        EXPECT_TRUE(item->operation.startsWith(u("Policy dry-run ")));
    }
}

// A row needs an observation that is an object and has an action with some text in it. A target
// alone is not enough, and neither is an action of blanks. An event that is itself an array must
// be handled without failing.
TEST(RuntimePermissionTraceItem, NoRow) {
    const char* events[] = {
        R"({})",
        R"({"observation":null})",
        R"({"observation":"write"})",
        R"({"observation":[{"action":"x"}]})",
        R"({"observation":{}})",
        R"({"observation":{"action":"  "}})",
        R"({"observation":{"action":null,"target":"x"}})",
        R"([1,2])",
    };
    for (const char* e : events) EXPECT_FALSE(runtimePermissionTraceItemFromEvent(j(e), 0).has_value()) << e;
}

}  // namespace
}  // namespace kelto
