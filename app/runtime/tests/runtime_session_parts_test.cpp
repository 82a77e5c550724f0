// The small pieces a run is made of: the line reader, the process tree, the
// stop signal, the start-refusal texts and the slide command.

#include <gtest/gtest.h>

#include "app/runtime/first_of.h"

namespace kelto {
namespace {

TEST(OneShotSignalTest, AWaitThatEndsTakesItsListenerAlong) {
    OneShotSignal signal;
    int heard = 0;
    for (int i = 0; i < 1000; ++i) {
        auto listening = signal.onComplete([&heard] { ++heard; });
    }
    EXPECT_EQ(signal.listenerCount(), 0u);
    auto kept = signal.onComplete([&heard] { ++heard; });
    OneShotSignal::Listening moved = std::move(kept);
    EXPECT_EQ(signal.listenerCount(), 1u);
    signal.complete();
    EXPECT_EQ(heard, 1);
    auto late = signal.onComplete([&heard] { ++heard; });  // runs at once
    EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace kelto
