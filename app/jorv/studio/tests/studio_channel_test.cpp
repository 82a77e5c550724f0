/*
 * Tests StudioChannel over a FakeStudioBackend, under a clock that moves when the test advances
 * it. Edits go into the channel, operations such as save() reach the backend as recorded calls,
 * and the store's answers come back into the document, draft id, revision and draft list that the
 * tests read. The first tests cover the undo history, the next ones saving, previewing and
 * refreshing with their failures. The later ones set `hold` to stop an operation halfway, then
 * edit, end the session or destroy the channel before release() lets the reply in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/studio/studio_channel.h"
#include "app/jorv/studio/testing/studio_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Spelled out here instead of taken from the channel, so a change of wording there fails these
// tests.
const char* kConflict = "草稿已在另一处更新。当前编辑已保留，请另存副本，或重新打开草稿。";
const char* kUnavailable = "账户或应用服务已变化，请重新打开设计工作台。";

// The blank design with a heading labelled `label` on its page.
StudioDocument withHeading(const std::string& label) {
    // The heading's id is fixed, so two designs made with the same label are equal in content, and
    // different labels make a real edit.
    return StudioDocument::blank().change([&](Json& doc) {
        doc["pages"][0]["nodes"] =
            Json::array({Json{{"id", "h"}, {"kind", "heading"}, {"label", label}, {"action", "none"}, {"target", ""}}});
    });
}

struct ChannelFixture : ::testing::Test {
    // Declared first, so the manual clock is in place before the channel is made and until after
    // it is gone.
    test::ScopedManualClock clock;
    test::FakeStudioBackend backend;
    // Declared after the backend it uses, so that the channel is destroyed first.
    std::unique_ptr<StudioChannel> channel = StudioChannel::withBackend(&backend);
    int notified = 0;

    ChannelFixture() {
        QObject::connect(channel.get(), &StudioChannel::changed, [this] { ++notified; });
    }

    // A saved draft "draft-1" at revision `revision`, open in the channel.
    void openSaved(qint64 revision = 1) {
        // Replaces whatever the store held, then opens the draft through the channel, so
        // `backend.calls` gains a "studio.get" that tests counting calls have to include.
        backend.store.drafts = {Json{
            {"id", "draft-1"}, {"title", "已存"}, {"revision", revision}, {"document", withHeading("已存").json()}}};
        test::await(channel->load(QStringLiteral("draft-1")));
        ASSERT_EQ(channel->draftId(), QStringLiteral("draft-1"));
        ASSERT_FALSE(channel->dirty());
    }
    // The last label typed in the heading.
    std::string label() const { return channel->document().nodes().at(0)["label"]; }
};

}  // namespace

// The pause counts from the latest edit, not from the start of the step: ten edits 100 ms apart
// span 900 ms and still make one step. An eleventh edit joins after 749 ms and starts a second
// step after 750 ms.
TEST_F(ChannelFixture, GroupedEditsCloserThanTheirPauseMakeOneStep) {
    struct Case {
        const char* name;
        qint64 pauseMs;  // before the eleventh edit
        int steps;
    };
    for (const Case c : {Case{"typing", 100, 1}, Case{"just under the pause", 749, 1}, Case{"a pause", 750, 2}}) {
        channel->beginNew();
        for (int i = 0; i < 10; ++i) {
            if (i) clock->advance(100);
            // The labels grow from one "a" to ten, so each edit changes the design and none is
            // dropped as equal.
            channel->edit(withHeading(std::string(i + 1, 'a')), QStringLiteral("label:h"));
        }
        EXPECT_EQ(channel->undoDepth(), 1) << c.name;
        clock->advance(c.pauseMs);
        channel->edit(withHeading("next"), QStringLiteral("label:h"));
        EXPECT_EQ(channel->undoDepth(), c.steps) << c.name;
    }
    // Another group, or none, starts a step of its own.
    channel->edit(withHeading("other"), QStringLiteral("props:h"));
    channel->edit(withHeading("plain"));
    // The last case of the table left 2 steps, and the change of group and the ungrouped edit add
    // one each.
    EXPECT_EQ(channel->undoDepth(), 4);

    channel->undo();
    channel->undo();
    channel->undo();
    // Three undos took back "plain", "other" and "next". The ten typed edits are one step, so
    // their last state comes back and not a shorter label.
    EXPECT_EQ(label(), std::string(10, 'a'));
    channel->redo();
    EXPECT_EQ(label(), "next");
    EXPECT_TRUE(channel->canRedo());
    // An edit after undo drops what could be redone.
    channel->edit(withHeading("branch"));
    EXPECT_FALSE(channel->canRedo());
}

TEST_F(ChannelFixture, TheHistoryKeepsTheLastHundredSteps) {
    for (const int edits : {100, 101}) {
        channel->beginNew();
        // Edits without a group stay separate steps even though the clock does not move between
        // them.
        for (int i = 1; i <= edits; ++i) channel->edit(withHeading("v" + std::to_string(i)));
        EXPECT_EQ(channel->undoDepth(), 100) << edits;
        while (channel->canUndo()) channel->undo();
        // After 100 edits the oldest step still leads back to the blank design. The 101st pushes
        // that step out, so undoing ends at "v1", the state before "v2".
        if (edits == 100) {
            EXPECT_EQ(channel->document().text(), StudioDocument::blank().text());
        } else {
            EXPECT_EQ(label(), "v1");  // the blank design was pushed out
        }
        // Each undo hands its step to the redo side, so the full hundred can be redone.
        EXPECT_EQ(channel->redoDepth(), 100) << edits;
    }
}

TEST_F(ChannelFixture, AnEditThatChangesNothingIsNotRecorded) {
    channel->edit(withHeading("a"));
    const int before = notified;
    const qint64 version = channel->editVersion();
    // A new document object with equal content counts as no change: no signal, no new version and
    // no step, even with a group given.
    channel->edit(withHeading("a"), QStringLiteral("label:h"));
    EXPECT_EQ(notified, before);
    EXPECT_EQ(channel->editVersion(), version);
    EXPECT_EQ(channel->undoDepth(), 1);

    // Undo and redo on empty stacks do nothing either.
    channel->beginNew();
    // Counted after beginNew(), so that a signal from starting the new design does not disturb the
    // comparison.
    const int quiet = notified;
    channel->undo();
    channel->redo();
    EXPECT_EQ(notified, quiet);
    EXPECT_EQ(channel->document().text(), StudioDocument::blank().text());
}

// Follows the request through three kinds of save. A first save has no "id" and expects revision
// 0, a later one names the draft and the revision last received, and a copy is sent like a first
// save again, leaving the old draft as it was.
TEST_F(ChannelFixture, SavesANewDesignThenItsRevisionsThenACopy) {
    EXPECT_TRUE(channel->dirty());  // never saved
    channel->edit(withHeading("一"));
    EXPECT_TRUE(test::await(channel->save()));
    auto saves = backend.callsOf("studio.save");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_FALSE(saves[0]["params"].contains("id"));
    EXPECT_EQ(saves[0]["params"]["expectedRevision"], 0);
    EXPECT_EQ(saves[0]["params"]["document"], withHeading("一").json());
    EXPECT_EQ(channel->draftId(), QStringLiteral("draft-1"));
    EXPECT_EQ(channel->revision(), 1);
    EXPECT_FALSE(channel->dirty());
    EXPECT_EQ(channel->undoDepth(), 1);  // saving keeps the history

    // Nothing to save: no call at all.
    EXPECT_FALSE(test::await(channel->save()));
    // False can therefore also mean that there was nothing to save; the count shows that the
    // backend was not asked.
    EXPECT_EQ(backend.callsOf("studio.save").size(), 1u);

    channel->edit(withHeading("二"));
    EXPECT_TRUE(test::await(channel->save()));
    saves = backend.callsOf("studio.save");
    EXPECT_EQ(saves.back()["params"]["id"], "draft-1");
    EXPECT_EQ(saves.back()["params"]["expectedRevision"], 1);
    EXPECT_EQ(channel->revision(), 2);

    // A copy is saved even though the design is clean. It becomes "draft-2" at revision 1, while
    // "draft-1" stays at 2.
    EXPECT_TRUE(test::await(channel->save(true)));
    saves = backend.callsOf("studio.save");
    EXPECT_FALSE(saves.back()["params"].contains("id"));
    EXPECT_EQ(saves.back()["params"]["expectedRevision"], 0);
    EXPECT_EQ(channel->draftId(), QStringLiteral("draft-2"));
    EXPECT_EQ(channel->revision(), 1);
    // The channel has kept this list up to date from the save replies, latest first. The title is
    // that of the blank design, since the edits touched just the heading.
    EXPECT_EQ(
        dumpJson(channel->drafts()),
        R"([{"id":"draft-2","title":"未命名应用","revision":1},{"id":"draft-1","title":"未命名应用","revision":2}])");

    test::await(channel->refresh());
    // The list fetched from the store agrees in length and first entry with the one the channel
    // kept.
    EXPECT_EQ(channel->drafts().size(), 2u);
    EXPECT_EQ(channel->drafts()[0]["id"], "draft-2");
}

TEST_F(ChannelFixture, AConflictKeepsTheDesignAndItsHistory) {
    openSaved(1);
    channel->edit(withHeading("mine"));
    backend.store.drafts[0]["revision"] = 2;  // saved elsewhere meanwhile
    // The channel expects revision 1 and the store now has 2, so the save is refused, and the
    // local design must survive that.
    EXPECT_FALSE(test::await(channel->save()));
    EXPECT_EQ(channel->error(), QString::fromUtf8(kConflict));
    EXPECT_EQ(label(), "mine");
    EXPECT_EQ(channel->undoDepth(), 1);
    EXPECT_FALSE(channel->busy());

    // Preview of the dirty design tries to save first and stops there.
    EXPECT_EQ(test::await(channel->preview()), std::nullopt);
    EXPECT_TRUE(backend.callsOf("studio.preview").empty());

    // The copy saves as a new design.
    EXPECT_TRUE(test::await(channel->save(true)));
    // A successful save clears the conflict message. A copy cannot run into the same conflict,
    // because it names no draft and expects revision 0.
    EXPECT_EQ(channel->error(), std::nullopt);
    EXPECT_NE(channel->draftId(), QStringLiteral("draft-1"));
}

TEST_F(ChannelFixture, PreviewSavesFirstAndKeepsTheInstanceWhenTheRefreshFails) {
    channel->edit(withHeading("预览"));
    // The refresh comes after the preview has its instance, so its failure must neither lose the
    // result nor show up as an error.
    backend.refreshFails = true;
    const auto result = test::await(channel->preview());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["instanceId"], "preview-draft-1-1");
    EXPECT_EQ(backend.refreshes, 1);
    EXPECT_EQ(channel->error(), std::nullopt);
    EXPECT_FALSE(channel->busy());
    const auto previews = backend.callsOf("studio.preview");
    ASSERT_EQ(previews.size(), 1u);
    // The preview asks for the id and revision that the save just before it returned.
    EXPECT_EQ(dumpJson(previews[0]["params"]), R"({"id":"draft-1","revision":1})");

    // A clean design previews without saving again.
    ASSERT_TRUE(test::await(channel->preview()).has_value());
    EXPECT_EQ(backend.callsOf("studio.save").size(), 1u);
}

// The order of the cases matters: the channel stays at revision 3 through the first three, and the
// last one takes it to 4.
TEST_F(ChannelFixture, RefreshLatestTakesOnlyANewerRevisionOfACleanDraft) {
    openSaved(3);
    struct Case {
        const char* name;
        qint64 stored;
        bool localEdit;
        bool taken;
    };
    for (const Case c : {Case{"equal", 3, false, false}, Case{"older", 2, false, false},
                         Case{"local changes", 4, true, false}, Case{"newer", 4, false, true}}) {
        backend.store.drafts[0]["revision"] = c.stored;
        backend.store.drafts[0]["document"] = withHeading("store").json();
        if (c.localEdit) channel->edit(withHeading("local"));
        // A newer revision alone is not enough: with local changes, the stored revision 4 is left
        // alone so that the edit is not overwritten.
        EXPECT_EQ(test::await(channel->refreshLatest(QStringLiteral("draft-1"))), c.taken) << c.name;
        EXPECT_EQ(label(), c.taken ? "store" : c.localEdit ? "local" : "已存") << c.name;
        // Back to the loaded document, so that the next case starts from a clean draft.
        if (c.localEdit) channel->discardLocal();
    }
    EXPECT_EQ(channel->revision(), 4);
    EXPECT_FALSE(channel->dirty());
    // The document taken from the store starts without history, so undo cannot lead back to the
    // older revision.
    EXPECT_EQ(channel->undoDepth(), 0);
    EXPECT_EQ(channel->drafts()[0]["revision"], 4);
    // Another draft's id is not the open one.
    EXPECT_FALSE(test::await(channel->refreshLatest(QStringLiteral("draft-9"))));

    // A failing call clears the flag and passes the failure on.
    backend.overrides["studio.get"] = [](const Json&) -> Json { throw JorvFailure(QStringLiteral("SERVICE_CLOSED")); };
    // Unlike load(), save() and refresh(), which put a failure into error(), this one throws it to
    // the caller, who has to handle it.
    EXPECT_THROW(test::await(channel->refreshLatest(QStringLiteral("draft-1"))), JorvFailure);
    EXPECT_FALSE(channel->refreshing());
}

// Each reply is wrong in one way, and it must be refused before part of it is applied. Numbers are
// strict: a revision of "2", 2.5 or even 2.0 is not an integer.
TEST_F(ChannelFixture, MalformedRepliesFailTheOperationAndChangeNothing) {
    struct Case {
        const char* method;
        Json value;
        const char* error;
    };
    const Json document = withHeading("x").json();
    const std::vector<Case> cases = {
        {"studio.get", Json::array(), "not a map"},
        {"studio.get", Json{{"id", "d"}, {"revision", 2}, {"document", "text"}}, "document is not an object"},
        {"studio.get", Json{{"id", 7}, {"revision", 2}, {"document", document}}, "id is not a text"},
        {"studio.get", Json{{"id", "d"}, {"revision", "2"}, {"document", document}}, "revision is not an integer"},
        {"studio.get", Json{{"id", "d"}, {"revision", 2.5}, {"document", document}}, "revision is not an integer"},
        {"studio.save", Json("draft"), "not a map"},
        {"studio.save", Json{{"revision", 1}}, "id is not a text"},
        {"studio.save", Json{{"id", "d"}, {"revision", 2.0}}, "revision is not an integer"},
        {"studio.list", Json{{"id", "d"}}, "not a list"},
        {"studio.list", Json::array({Json{{"id", "d"}}, 3}), "not a map"},
        {"studio.preview", Json::array({"instance"}), "not a map"},
    };
    for (const Case& c : cases) {
        const std::string method = c.method;
        openSaved(1);
        channel->edit(withHeading("edited"));
        if (method == "studio.preview") {
            // preview() saves a dirty design first; with that done here, the malformed reply is
            // the first thing it meets.
            ASSERT_TRUE(test::await(channel->save()));  // a clean design to preview
        }
        const std::string before = channel->document().text();
        const Json drafts = channel->drafts();
        const qint64 revision = channel->revision();
        // Set after openSaved(), which needs the store's own "studio.get", and cleared at the end
        // of the round for the same reason.
        backend.overrides[c.method] = [value = c.value](const Json&) { return value; };
        if (method == "studio.get") test::await(channel->load(QStringLiteral("d")));
        if (method == "studio.save") {
            EXPECT_FALSE(test::await(channel->save()));
        }
        if (method == "studio.list") test::await(channel->refresh());
        if (method == "studio.preview") {
            EXPECT_EQ(test::await(channel->preview()), std::nullopt);
        }
        EXPECT_EQ(channel->error(), QStringLiteral("操作未完成：FormatException: Invalid studio reply: ") + c.error)
            << c.method << " " << dumpJson(c.value);
        EXPECT_EQ(channel->document().text(), before) << c.method;
        // Some of the refused replies carry a well-formed id "d"; the draft id staying "draft-1"
        // shows that it was not taken over.
        EXPECT_EQ(channel->draftId(), QStringLiteral("draft-1")) << c.method;
        EXPECT_EQ(channel->revision(), revision) << c.method;
        EXPECT_EQ(channel->drafts(), drafts) << c.method;
        EXPECT_FALSE(channel->busy());
        backend.overrides.clear();
    }
    // Failures of the call itself read "操作未完成：" and their text form.
    backend.overrides["studio.list"] = [](const Json&) -> Json {
        throw JorvFailure(QStringLiteral("METHOD_DENIED"), QStringLiteral("不允许"));
    };
    test::await(channel->refresh());
    // For a failure of the call, the same prefix is followed by its code and message, not by the
    // format text used for malformed replies.
    EXPECT_EQ(channel->error(), "操作未完成：METHOD_DENIED: 不允许");
}

// One operation runs at a time. What comes in meanwhile is dropped rather than queued, so it does
// not take effect after the release either.
TEST_F(ChannelFixture, WhileBusyEditsAndOtherOperationsAreDropped) {
    openSaved(1);
    channel->edit(withHeading("a"));
    backend.hold = true;
    auto saving = channel->save();
    // The save has already run up to the held backend call, so the channel is busy before the test
    // awaits the task.
    ASSERT_TRUE(channel->busy());
    EXPECT_FALSE(channel->canUndo());
    channel->edit(withHeading("while busy"));
    channel->undo();
    channel->beginNew();
    channel->discardLocal();
    EXPECT_EQ(label(), "a");
    auto refreshing = channel->refresh();
    auto loading = channel->load(QStringLiteral("draft-1"));
    EXPECT_FALSE(test::await(channel->refreshLatest(QStringLiteral("draft-1"))));
    // Just the save is held: the refresh, the load and the refreshLatest() above ended without
    // asking the backend.
    EXPECT_EQ(backend.heldCalls(), 1);
    backend.release();
    EXPECT_TRUE(test::await(std::move(saving)));
    test::await(std::move(refreshing));
    test::await(std::move(loading));
    EXPECT_EQ(backend.calls.size(), 2u);  // the load and the save
    // The step was there all along; canUndo() was false just because the channel was busy.
    EXPECT_TRUE(channel->canUndo());
}

TEST_F(ChannelFixture, AnAccountChangeDuringASaveDropsItsResultAndEndsTheSession) {
    openSaved(1);
    channel->edit(withHeading("a"));
    backend.hold = true;
    auto saving = channel->save();
    // The session ends at once, with the save still waiting: the design, the draft list and the
    // history are cleared before any reply arrives.
    backend.emitEvent(Json{{"event", "account.changed"}});
    EXPECT_FALSE(channel->available());
    EXPECT_EQ(channel->error(), QString::fromUtf8(kUnavailable));
    EXPECT_EQ(channel->document().text(), StudioDocument::blank().text());
    EXPECT_TRUE(channel->drafts().empty());
    EXPECT_EQ(channel->undoDepth(), 0);
    backend.release();
    EXPECT_FALSE(test::await(std::move(saving)));
    // The store did carry out the save once released, so store and channel now differ; a session
    // that has ended takes over nothing.
    EXPECT_EQ(channel->revision(), 1);  // the reply (revision 2) was dropped
    EXPECT_EQ(channel->error(), QString::fromUtf8(kUnavailable));

    // Calls would go through again from here, so a missing "studio.list" below means the channel
    // refused and not that a call is held.
    backend.hold = false;
    const int before = notified;
    channel->edit(withHeading("refused"));
    channel->discardLocal();
    test::await(channel->refresh());
    EXPECT_FALSE(test::await(channel->save(true)));
    // The refused operations do not even signal a change.
    EXPECT_EQ(notified, before);
    EXPECT_EQ(channel->document().text(), StudioDocument::blank().text());
    EXPECT_EQ(backend.callsOf("studio.list").size(), 0u);

    // Other events leave the session alone.
    test::FakeStudioBackend other;
    StudioChannel second(&other);
    other.emitEvent(Json{{"event", "snapshot"}, {"snapshot", Json::object()}});
    EXPECT_TRUE(second.available());
    other.emitEvent(Json{{"event", "service.failed"}, {"code", "SERVICE_FAILED"}});
    // A failed service ends the session just as an account change does, while the snapshot event
    // above did not.
    EXPECT_FALSE(second.available());
}

TEST_F(ChannelFixture, ALateReplyAfterDisposeChangesNothing) {
    channel->edit(withHeading("a"));
    backend.hold = true;
    auto saving = channel->save();
    const int before = notified;
    channel->dispose();
    backend.release();
    // The released reply carries a draft id, but save() reports false and the channel keeps none
    // of it.
    EXPECT_FALSE(test::await(std::move(saving)));
    EXPECT_EQ(channel->draftId(), std::nullopt);
    EXPECT_EQ(notified, before);

    // Nor after the channel is gone.
    auto other = StudioChannel::withBackend(&backend);
    other->edit(withHeading("b"));
    auto loading = other->save();
    // Destroyed while its save waits in the backend, where `hold` is still set. The coroutine
    // resumes after that and must return false without touching the channel.
    other.reset();
    backend.release();
    EXPECT_FALSE(test::await(std::move(loading)));
}

TEST_F(ChannelFixture, DiscardAndBeginNewStartAfresh) {
    openSaved(2);
    channel->edit(withHeading("x"));
    channel->discardLocal();
    // Discarding goes back to the document as loaded and drops the history, so the discarded edit
    // cannot be brought back by undo.
    EXPECT_EQ(label(), "已存");
    EXPECT_FALSE(channel->dirty());
    EXPECT_EQ(channel->undoDepth(), 0);

    channel->beginNew();
    EXPECT_EQ(channel->draftId(), std::nullopt);
    EXPECT_EQ(channel->revision(), 0);
    // A new design counts as unsaved even before the first edit, so it can be saved while still
    // blank.
    EXPECT_TRUE(channel->dirty());
    channel->edit(withHeading("y"));
    channel->discardLocal();  // never saved: back to blank
    EXPECT_EQ(channel->document().text(), StudioDocument::blank().text());
}
