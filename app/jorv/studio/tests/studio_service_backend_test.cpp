#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>
#include <optional>
#include <string>

#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/runtime/jorv_document.h"
#include "app/jorv/studio/studio_channel.h"
#include "app/jorv/studio/studio_service_backend.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

const QByteArray kKey = QByteArray(32, 'k').toBase64();

// Builds the same identity on each call, so the vault folder worked out in a test is the one the
// fixture's session uses.
AccountStorageIdentity identity() {
    return AccountStorageIdentity(QStringLiteral("acct-1"), QStringLiteral("zemtrel"),
                                  QStringLiteral("https://account.zemtrel.com"));
}

// The account's service session on the stand-in, with native ends that
// hand out a key and bind.
struct ServiceFixture : ::testing::Test {
    // The order of the members matters, as they are destroyed in reverse: the backend goes before
    // the controller whose pointer it was given, the controller before the messenger, and the
    // temporary home last.
    test::TempHome home;
    test::JorvRuntimeFolder runtime;
    Messenger messenger;
    std::unique_ptr<JorvServiceController> controller;
    std::unique_ptr<StudioServiceBackend> backend;

    ServiceFixture() {
        // Both handlers are in place before activate() runs, so the session can get its key while
        // starting.
        messenger.setHandler(ChannelSide::Host, QStringLiteral("kelto/jorv_keys"),
                             [](const QString&, const Json&) -> QCoro::Task<Json> {
                                 co_return Json{{"key", kKey.toStdString()}, {"deviceId", "device-1"}};
                             });
        messenger.setHandler(ChannelSide::Host, QStringLiteral("kelto/jorv_system"),
                             [](const QString&, const Json&) -> QCoro::Task<Json> {
                                 co_return Json{{"available", false}};
                             });
        // Kept in a local that the launch function captures by value, so the function does not
        // depend on this constructor's scope.
        const QString path = runtime.path();
        controller = std::make_unique<JorvServiceController>(
            &messenger, JorvServiceController::Options{[path] { return ProcessJorvTransport::launch(path); }, {}});
        // Waits for the activation, so each test body starts with a finished one. The number 1 is
        // the first activation; the reactivation test passes 2.
        test::await(controller->activate(identity(), 1));
        backend = std::make_unique<StudioServiceBackend>(controller.get());
    }
    // NOLINTNEXTLINE(bugprone-exception-escape): a shutdown that throws should end the test run
    ~ServiceFixture() override { test::await(controller->shutdown()); }

    // Reads the runtime's log afresh on each call, so counts taken before and after a step show
    // whether a request was sent.
    std::vector<Json> saves() const { return runtime.logged(QStringLiteral("studio.save")); }
    static std::string label(const StudioChannel& channel, std::size_t i) {
        return channel.document().nodes().at(i)["label"];
    }
};

}  // namespace

TEST_F(ServiceFixture, DesignsAreSavedPreviewedAndGuardedByRevision) {
    ASSERT_EQ(controller->status(), "ready");
    StudioChannel channel(backend.get());

    // A blank design gets a section, a button inside it and the edit page.
    StudioDocument doc = channel.document().insert("main", "section", "sec");
    channel.edit(doc);
    // Starts from channel.document() again, because operations return a new document and the
    // channel's current one already holds the previous edit.
    channel.edit(channel.document().place("main", "button", "sec", {.inside = true}, "btn"));
    channel.edit(channel.document().addTemplate("edit", "edit_page"));
    EXPECT_NO_THROW(JorvDocument(channel.document().json()));
    // The section, its button and the three nodes of the edit page. In this order the section has
    // index 0 and the button index 1, which the label() calls below use.
    EXPECT_EQ(channel.document().nodes().size(), 5u);

    ASSERT_TRUE(test::await(channel.save())) << channel.error().value_or("").toStdString();
    ASSERT_EQ(saves().size(), 1u);
    // A design saved for the first time has no id yet and expects revision 0; the id comes back
    // with the save and the revision becomes 1.
    EXPECT_FALSE(saves()[0]["params"].contains("id"));
    EXPECT_EQ(saves()[0]["params"]["expectedRevision"], 0);
    EXPECT_EQ(saves()[0]["params"]["document"], channel.document().json());
    EXPECT_EQ(channel.revision(), 1);
    const QString id = *channel.draftId();
    // The draft lives in the account's vault folder, private.
    const QString vault = JorvServiceController::defaultVaultFolder(identity().key());
    EXPECT_TRUE(QFileInfo::exists(vault + "/standin-studio.json"));
    // Any one of these bits would open the file to other accounts, so the masked permissions must
    // be zero. The owner's bits are not looked at.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFileInfo(vault + "/standin-studio.json").permissions() & others);

    channel.edit(channel.document().updateNode("btn", Json{{"label", "提交"}}), QStringLiteral("label:btn"));
    ASSERT_TRUE(test::await(channel.save()));
    EXPECT_EQ(saves().back()["params"]["id"], id.toStdString());
    // The revision sent is the one the channel held before saving, here 1, and success moves it to
    // 2.
    EXPECT_EQ(saves().back()["params"]["expectedRevision"], 1);
    EXPECT_EQ(channel.revision(), 2);

    // Previewing a dirty design saves it first.
    channel.edit(channel.document().updateNode("sec", Json{{"label", "资料"}}));
    const auto preview = test::await(channel.preview());
    ASSERT_TRUE(preview.has_value()) << channel.error().value_or("").toStdString();
    // The third save comes from preview() itself, which is why the instance id and the preview
    // request carry revision 3.
    EXPECT_EQ(saves().size(), 3u);
    EXPECT_EQ(QString::fromStdString((*preview)["instanceId"]), "preview-" + id + "-3");
    const auto previews = runtime.logged(QStringLiteral("studio.preview"));
    ASSERT_EQ(previews.size(), 1u);
    // The preview refers to the stored draft by id and revision; the document is not sent along.
    EXPECT_EQ(dumpJson(previews[0]["params"]), "{\"id\":\"" + id.toStdString() + "\",\"revision\":3}");

    test::await(channel.refresh());
    ASSERT_EQ(channel.drafts().size(), 1u);
    EXPECT_EQ(dumpJson(channel.drafts()[0]),
              "{\"id\":\"" + id.toStdString() + "\",\"title\":\"未命名应用\",\"revision\":3}");

    // A second session saves the same draft: the first one's next save is a
    // conflict that keeps its work and history.
    StudioChannel second(backend.get());
    // Loads the draft at revision 3, so its save is accepted and stores revision 4 while the first
    // channel still holds 3.
    test::await(second.load(id));
    second.edit(second.document().updateNode("sec", Json{{"label", "第二处"}}));
    ASSERT_TRUE(test::await(second.save()));
    EXPECT_EQ(second.revision(), 4);

    channel.edit(channel.document().updateNode("sec", Json{{"label", "第一处"}}));
    // Sends expected revision 3 against a stored 4. The save returns false instead of throwing,
    // and the reason is in error().
    EXPECT_FALSE(test::await(channel.save()));
    EXPECT_EQ(channel.error(), StudioChannel::conflictText());
    EXPECT_EQ(label(channel, 0), "第一处");
    EXPECT_TRUE(channel.canUndo());
    // Passing true saves the work as a separate draft with its own id, starting again at revision
    // 1, so the other session's revision 4 is not overwritten.
    ASSERT_TRUE(test::await(channel.save(true)));
    EXPECT_NE(*channel.draftId(), id);
    EXPECT_EQ(channel.revision(), 1);
    test::await(channel.refresh());
    ASSERT_EQ(channel.drafts().size(), 2u);
    EXPECT_EQ(channel.drafts()[0]["id"], channel.draftId()->toStdString());  // the latest saved first
    EXPECT_EQ(channel.drafts()[1]["id"], id.toStdString());

    // A clean session takes a newer revision, not an equal one, and never
    // over local changes.
    StudioChannel third(backend.get());
    test::await(third.load(id));
    third.edit(third.document().updateNode("sec", Json{{"label", "第三处"}}));
    ASSERT_TRUE(test::await(third.save()));
    // The second channel has no local changes and holds 4 while 5 is stored, so it takes over the
    // newer document. The repeated call finds 5 on both sides and returns false.
    EXPECT_TRUE(test::await(second.refreshLatest(id)));
    EXPECT_EQ(second.revision(), 5);
    EXPECT_EQ(label(second, 0), "第三处");
    EXPECT_FALSE(test::await(second.refreshLatest(id)));
    third.edit(third.document().updateNode("sec", Json{{"label", "第四处"}}));
    ASSERT_TRUE(test::await(third.save()));
    second.edit(second.document().updateNode("btn", Json{{"label", "本地"}}));
    // A newer revision is stored by now, but the unsaved button label comes first: nothing is
    // taken over and the edit stays.
    EXPECT_FALSE(test::await(second.refreshLatest(id)));
    EXPECT_EQ(label(second, 1), "本地");
}

TEST_F(ServiceFixture, AReactivationDuringASaveEndsTheSession) {
    StudioChannel channel(backend.get());
    channel.edit(channel.document().insert("main", "button", "btn"));
    ASSERT_TRUE(test::await(channel.save()));
    channel.edit(channel.document().updateNode("btn", Json{{"label", "改"}}));
    test::await(controller->call(QStringLiteral("standin.hold"),
                                 Json{{"method", "studio.save"}, {"mode", "hold"}, {"times", 1}}));
    auto saving = channel.save();
    // Waits until the request is in the runtime's log; activating earlier could end the session
    // before the save was sent.
    ASSERT_TRUE(test::spinUntil([&] { return saves().size() == 2; }));
    ASSERT_TRUE(channel.busy());
    auto activating = controller->activate(identity(), 2);
    // The open save must finish with false rather than hang, although its session is gone. The
    // task is moved because await takes it over.
    EXPECT_FALSE(test::await(std::move(saving)));
    test::await(std::move(activating));
    EXPECT_EQ(controller->status(), "ready");

    // The controller is ready again, but this channel belonged to the earlier session and does not
    // come back with the new one.
    EXPECT_FALSE(channel.available());
    EXPECT_EQ(channel.error(), StudioChannel::unavailableText());
    EXPECT_EQ(channel.revision(), 1);
    // The account's design is replaced by a blank one, while the revision keeps its last value.
    EXPECT_EQ(channel.document().text(), StudioDocument::blank().text());
    channel.edit(channel.document().insert("main", "text", "refused"));
    EXPECT_EQ(channel.document().text(), StudioDocument::blank().text());
    // Saving as a new draft is refused too, and the unchanged count below shows that no request
    // was sent for it.
    EXPECT_FALSE(test::await(channel.save(true)));
    EXPECT_EQ(saves().size(), 2u);
}
