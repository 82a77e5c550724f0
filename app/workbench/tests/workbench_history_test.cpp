/*
 * Checks a back and forward history of places, each a conversation id with a section. The caller
 * reports the place it shows to observe(), which files the one just left under back. goBack() and
 * goForward() return a target, and the caller then observes that target to complete the step.
 * Places that the passed check rejects are dropped on the way.
 */
#include <gtest/gtest.h>

#include "app/workbench/workbench_history.h"

using namespace kelto;

namespace {

WorkbenchPlace chat(const QString& id) { return WorkbenchPlace{id, AppSection::chat}; }

QStringList ids(const QList<WorkbenchPlace>& places) {
    QStringList out;
    for (const WorkbenchPlace& p : places) out << p.projectId;
    return out;
}

// Accepts every place, for steps where nothing has been deleted.
const WorkbenchHistory::IsValid kAll = [](const WorkbenchPlace&) { return true; };

}  // namespace

TEST(WorkbenchHistory, ObservingRecordsThePlacesLeft) {
    WorkbenchHistory h;
    h.observe(chat("A"));
    EXPECT_FALSE(h.canGoBack());  // the first observe records nothing
    EXPECT_FALSE(h.canGoForward());
    h.observe(chat("A"));
    h.observe(chat("B"));
    EXPECT_EQ(ids(h.back()), QStringList{"A"});
    h.observe(chat("C"));
    EXPECT_EQ(ids(h.back()), (QStringList{"A", "B"}));
    EXPECT_TRUE(h.forward().isEmpty());
    // The same conversation in another section is another place.
    h.observe(WorkbenchPlace{"C", AppSection::settings});
    EXPECT_EQ(ids(h.back()), (QStringList{"A", "B", "C"}));
}

TEST(WorkbenchHistory, SteppingBackAndForward) {
    WorkbenchHistory h;
    for (const char* p : {"A", "B", "C"}) h.observe(chat(p));
    // The step itself already moves "C" to forward; observing "B" afterwards only confirms it.
    EXPECT_EQ(h.goBack(kAll), chat("B"));
    EXPECT_EQ(ids(h.forward()), QStringList{"C"});
    h.observe(chat("B"));  // the step itself adds nothing
    EXPECT_EQ(ids(h.back()), QStringList{"A"});
    EXPECT_EQ(h.goBack(kAll), chat("A"));
    h.observe(chat("A"));
    EXPECT_EQ(h.goForward(kAll), chat("B"));
    h.observe(chat("B"));
    EXPECT_EQ(ids(h.back()), QStringList{"A"});
    EXPECT_EQ(ids(h.forward()), QStringList{"C"});
    // A new place after stepping back clears forward.
    h.observe(chat("D"));
    EXPECT_TRUE(h.forward().isEmpty());
    EXPECT_EQ(ids(h.back()), (QStringList{"A", "B"}));
}

TEST(WorkbenchHistory, BackKeepsTheLatestSixtyFourPlaces) {
    WorkbenchHistory h;
    // 66 places leave 65 behind, "0" to "64", since the current "65" is not in back. The limit of
    // 64 drops the oldest, "0".
    for (int i = 0; i < 66; ++i) h.observe(chat(QString::number(i)));
    ASSERT_EQ(h.back().size(), 64);
    EXPECT_EQ(h.back().first().projectId, "1");
    EXPECT_EQ(h.back().last().projectId, "64");
}

TEST(WorkbenchHistory, PlacesThatNoLongerExistAreSkippedForGood) {
    WorkbenchHistory h;
    for (const char* p : {"A", "B", "C"}) h.observe(chat(p));
    const auto withoutB = [](const WorkbenchPlace& p) { return p.projectId != "B"; };
    // "B" is rejected and removed, so the step lands on "A" and only "C" goes to forward.
    EXPECT_EQ(h.goBack(withoutB), chat("A"));
    h.observe(chat("A"));
    EXPECT_TRUE(h.back().isEmpty());
    EXPECT_EQ(ids(h.forward()), QStringList{"C"});
    EXPECT_EQ(h.goForward(kAll), chat("C"));
    h.observe(chat("C"));
    EXPECT_EQ(ids(h.back()), QStringList{"A"});  // B is gone
}

TEST(WorkbenchHistory, NothingToStepTo) {
    WorkbenchHistory empty;
    EXPECT_EQ(empty.goBack(kAll), std::nullopt);  // no current place
    WorkbenchHistory h;
    h.observe(chat("A"));
    h.observe(chat("B"));
    // The rejected "A" is removed although the step fails, while "B" stays the current place and
    // is recorded when "C" follows.
    EXPECT_EQ(h.goBack([](const WorkbenchPlace&) { return false; }), std::nullopt);
    EXPECT_TRUE(h.back().isEmpty());
    // A failed step marks nothing: the next change is recorded.
    h.observe(chat("C"));
    EXPECT_EQ(ids(h.back()), QStringList{"B"});
    EXPECT_EQ(h.goForward(kAll), std::nullopt);
}
