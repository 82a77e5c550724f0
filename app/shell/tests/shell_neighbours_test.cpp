#include <gtest/gtest.h>

#include "app/shell/absent_file_space.h"
#include "app/shell/absent_jorv.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

TEST(AbsentNeighbours, JorvStaysSignedOutAndFileSpaceIsNeverMade) {
    AbsentJorv jorv;
    auto service = jorv.makeService();
    // Even a complete account identity leaves the absent service signed out.
    service->activate(AccountStorageIdentity("acct", "zemtrel", "https://example.test"), 1);
    EXPECT_EQ(service->status(), "signedOut");
    try {
        test::await(service->call("studio.begin", Json::object()));
        // Reached if the call returns instead of throwing; without it, a call that succeeded would
        // pass the test silently.
        ADD_FAILURE() << "an absent service answered";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), "unavailable");
    }
    test::await(service->shutdown());
    EXPECT_EQ(service->status(), "stopped");

    AbsentFileSpace space;
    EXPECT_EQ(space.makeStore("/tmp/x"), nullptr);
}

TEST(RecordingNeighbours, LogTheShellsCallsInOrder) {
    test::RecordingJorv jorv;
    auto service = jorv.makeService();
    auto channel = jorv.makeSharedChannel({});
    service->activate(std::nullopt, 3);
    channel->bind(std::nullopt, std::nullopt);
    // Destroying the channel is itself a logged event, so it has to happen before the log is
    // compared.
    channel.reset();
    EXPECT_EQ(*jorv.log, (QStringList{"service.make", "channel.make", "service.activate none 3",
                                      "channel.bind none none", "channel.dispose"}));

    test::RecordingFileSpace space;
    space.failures->officeCheckpoint = "disk full";
    auto store = space.makeStore("/p/space");
    auto workbench = space.makeOfficeWorkbench(store);
    EXPECT_THROW(test::await(workbench->checkpointDirtyTabs()), StateError);
    // The checkpoint is in the log although it threw, so a failed call can still be found there.
    EXPECT_EQ(space.entries("workbench."), (QStringList{"workbench.make 1", "workbench.checkpointDirtyTabs 1"}));
}

}  // namespace
}  // namespace kelto
