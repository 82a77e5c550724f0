// A whole run, written by hand, folded with a clock that steps one second per
// event, against a stored form written by hand.

#include <gtest/gtest.h>

#include "app/runtime/execution_timeline.h"
#include "app/runtime/execution_timeline_decoding.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Checks that a timeline built by replaying events encodes to the same text as a stored one, and
// that stored text survives decoding, recovery and bulk decoding on workers. The comparisons are
// between encoded strings, so expected files first pass through a parse and dump that removes
// their layout but keeps their content. Manual clocks are scoped to the block that needs them,
// which keeps times and new entries independent of the real time.
constexpr qint64 kStartMs = 1'700'000'000'000;

QString fixture(const char* name) {
    return test::sourceDir() + QStringLiteral("/app/runtime/tests/fixtures/timeline/") + QLatin1String(name);
}

// The hand-written file in the encoder's compact form (same key order).
QString canonical(const char* name) { return dumpJsonString(parseJson(test::readFile(fixture(name)))); }

ExecutionTimeline foldFixture() {
    // The manual clock takes microseconds, hence the factor of 1000, while advance below takes
    // milliseconds. It must exist before the timeline so that the run starts at kStartMs.
    test::ScopedManualClock clock(kStartMs * 1000);
    ExecutionTimeline timeline(QStringLiteral("run-1700000000000"));
    const QList<QByteArray> lines = test::readFile(fixture("run_events.jsonl")).split('\n');
    int step = 0;
    for (const QByteArray& line : lines) {
        // Blank lines, such as the one split leaves after a final newline, neither count as a step
        // nor move the clock, so they cannot shift later times.
        if (line.trimmed().isEmpty()) continue;
        ++step;
        clock->advance(1000);
        const Json row = parseJson(line);
        const std::string op = row.value("op", std::string());
        if (op == "stopping") {
            timeline.stopping();
        } else if (op == "finish") {
            timeline.finish(QString::fromStdString(row["status"].get<std::string>()),
                            QString::fromStdString(row["reason"].get<std::string>()),
                            QString::fromStdString(row["usageSummary"].get<std::string>()));
        } else {
            // Encoded before the call so that a refused event can be shown to leave no trace, not
            // just to return false.
            const QString before = timeline.encode();
            const bool accepted = timeline.accept(row["event"]);
            EXPECT_EQ(accepted, row["accept"].get<bool>()) << "event " << step << ": " << line.toStdString();
            if (!accepted) {
                EXPECT_EQ(timeline.encode(), before) << "event " << step << " changed the timeline";
            }
        }
    }
    // Guards against a shortened fixture. It is an EXPECT because gtest's ASSERT macros need a
    // function returning void.
    EXPECT_EQ(step, 36);
    return timeline;
}

TEST(ExecutionTimelineFixture, FoldedRunMatchesTheStoredForm) {
    const ExecutionTimeline timeline = foldFixture();
    const QString expected = canonical("run_expected.json");
    EXPECT_EQ(timeline.encode(), expected);
    // Read after the clock in foldFixture has gone out of scope, so the value must come from the
    // run itself and not from the current time.
    EXPECT_EQ(timeline.elapsedMs(), 34000);

    const auto decoded = ExecutionTimeline::decode(expected);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->encode().toUtf8(), expected.toUtf8());
}

TEST(ExecutionTimelineFixture, RecoveredRunEndsUnknown) {
    const QString stored = canonical("recover_stored.json");
    // The recovery time is passed in milliseconds, unlike the microseconds given to the manual
    // clock further down.
    const auto recovered = ExecutionTimeline::decode(stored, true, 1'700'000'110'000);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->encode(), canonical("recover_expected.json"));

    // Without recovery the run stays open; new ids continue past the stored
    // "notice-7", not merely past the three entries.
    test::ScopedManualClock clock(1'700'000'120'000'000);
    auto open = ExecutionTimeline::decode(stored, false);
    ASSERT_TRUE(open.has_value());
    EXPECT_FALSE(open->ended());
    // The event carries no message, so the title checked below is the one the timeline supplies
    // itself.
    EXPECT_TRUE(open->accept(parseJson(std::string_view(R"({"type":"error"})"))));
    EXPECT_EQ(open->entries().back().id, QStringLiteral("notice-8"));
    EXPECT_EQ(open->entries().back().title, QStringLiteral("运行通知"));
}

TEST(ExecutionTimelineFixture, DecodesAConversationOnTheWorker) {
    const QString run = canonical("run_expected.json");
    const QString recover = canonical("recover_stored.json");
    const QStringList texts = {run, QStringLiteral("not json"), recover, run};
    test::ScopedManualClock clock(1'700'000'200'000'000);
    const DecodedTimelines decoded = test::await(decodeExecutionTimelinesInBackground(texts));
    // Four texts give three results because run appears twice and the text is the key. The size
    // also proves that the broken text has an entry, since value() would give an empty optional
    // for an absent key too.
    ASSERT_EQ(decoded.size(), 3);
    EXPECT_FALSE(decoded.value(QStringLiteral("not json")).has_value());
    ASSERT_TRUE(decoded.value(run).has_value());
    EXPECT_EQ(decoded.value(run)->encode(), run);
    ASSERT_TRUE(decoded.value(recover).has_value());
    EXPECT_FALSE(decoded.value(recover)->ended());

    // A long conversation is split over the pool; every distinct text still
    // comes back once, the broken ones as none, and an empty list as nothing.
    QStringList many;
    for (int i = 0; i < 300; ++i) {
        QString variant = run;
        // Changing the run id makes each text a distinct key. The dash after the number keeps the
        // prefix for 1 from also matching 10.
        variant.replace(QStringLiteral("\"runId\":\""), QStringLiteral("\"runId\":\"r%1-").arg(i));
        // Each pass appends two texts, so variant i sits at index 2 * i. The second is a broken
        // text when i is divisible by 7 and otherwise a duplicate.
        many << variant << (i % 7 == 0 ? QStringLiteral("broken %1").arg(i) : variant);
    }
    const DecodedTimelines all = test::await(decodeExecutionTimelinesInBackground(many));
    // Of 600 texts, 300 are distinct variants and 43 are broken (i = 0, 7, ... 294); the other 257
    // are duplicates and add no key.
    ASSERT_EQ(all.size(), 300 + 43);
    for (qsizetype i = 0; i < 300; ++i) {
        const auto& one = all.value(many[2 * i]);
        ASSERT_TRUE(one.has_value()) << i;
        EXPECT_TRUE(one->runId().startsWith(QStringLiteral("r%1-").arg(i)));
        if (i % 7 == 0) {
            EXPECT_FALSE(all.value(QStringLiteral("broken %1").arg(i)).has_value());
        }
    }
    EXPECT_TRUE(test::await(decodeExecutionTimelinesInBackground({})).isEmpty());
}

}  // namespace
}  // namespace kelto
