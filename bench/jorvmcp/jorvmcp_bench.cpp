// Validating the largest document the limits allow (12 pages, 120 nodes,
// nesting 7 deep, 262,144 bytes) and redacting a 1 MiB runtime event against
// 50 connections with 4 secrets each. Goal: each under 10 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_redactor.h"
#include "app/jorv/runtime/jorv_document.h"

using namespace kelto;

namespace {

Json node(const std::string& id, const std::string& kind, const std::string& pad) {
    return Json{{"id", id},         {"kind", kind}, {"label", "标签 " + id},
                {"action", "none"}, {"target", ""}, {"props", Json{{"value", pad}, {"placeholder", "输入"}}}};
}

Json largestDocument() {
    // 120 nodes with 1,500 bytes each take 180,000 of the 262,144 bytes, which leaves room for the
    // keys, ids and labels around them.
    const std::string pad(1500, 'p');
    Json pages = Json::array();
    int count = 0;
    for (int p = 0; p < 12; ++p) {
        Json nodes = Json::array();
        if (p == 0) {
            // Sections nested on levels 0 to 6, then three more nodes.
            Json inner = node("n6", "input", pad);
            // Builds from the inside out: n6 is wrapped in n5, that in n4, and so on up to n0,
            // which alone is added to the page. Each outer node takes a copy of the finished inner
            // one, so the children must be complete before they are wrapped.
            for (int level = 5; level >= 0; --level) {
                Json outer = node("n" + std::to_string(level), "section", pad);
                outer["children"] = Json::array({inner});
                inner = outer;
            }
            nodes.push_back(inner);
            // The chain used n0 to n6. Three toggles, n7 to n9, bring the first page to ten nodes,
            // and ten on each of the other eleven pages make 120, with ids that never repeat.
            count = 7;
            for (int i = 0; i < 3; ++i, ++count) nodes.push_back(node("n" + std::to_string(count), "toggle", pad));
        } else {
            for (int i = 0; i < 10; ++i, ++count) nodes.push_back(node("n" + std::to_string(count), "text", pad));
        }
        pages.push_back(
            Json{{"id", "page" + std::to_string(p)}, {"title", "第 " + std::to_string(p) + " 页"}, {"nodes", nodes}});
    }
    Json doc{{"spec", "jorv.studio/1"},
             {"title", "最大的应用"},
             {"requirement", ""},
             {"layout", "adaptive"},
             {"pages", pages}};
    // Measured while the requirement is still empty. Each 'r' then adds exactly one byte, as it
    // needs no escape: a base of 200,000 would be filled up with 62,144 of them.
    const std::size_t base = dumpJson(doc).size();
    // The subtraction below is unsigned and would wrap round to a huge length if the base were
    // already over the limit.
    if (base > 262'144) std::abort();
    doc["requirement"] = std::string(262'144 - base, 'r');
    if (dumpJson(doc).size() != 262'144) std::abort();
    return doc;
}

McpConfiguration fiftyConnections() {
    Json servers = Json::array();
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        // Each connection carries its secrets in four different places: the address's query, the
        // environment, a header and a command-line argument. The number within each value keeps
        // all 200 distinct.
        servers.push_back(Json{{"server_id", "server-" + n},
                               // NOLINTNEXTLINE(performance-inefficient-string-concatenation): set-up, read once
                               {"url", "https://mcp" + n + ".example.com/v1?access_key=query-secret-" + n},
                               {"env", Json{{"API_KEY", "sk-live-" + n + "-abcdefghijklmnop"}}},
                               {"headers", Json{{"X-Api-Key", "header-key-" + n + "-qrstuv"}}},
                               {"args", Json::array({"--client-secret=client-" + n + "-wxyz"})}});
    }
    return McpConfiguration::parse(dumpJsonString(Json{{"servers", servers}}));
}

// A tool result of about 1 MiB: 256 text blocks of 4 KiB, mixed script, with
// a secret in every eighth block.
Json largeEvent() {
    Json content = Json::array();
    std::size_t total = 0;
    for (int i = 0; i < 256; ++i) {
        std::string text;
        while (text.size() < 4096) text += "line of tool output 中文输出 " + std::to_string(i) + "\n";
        // Blocks 0, 8, 16 up to 248 get a secret, 32 in all. It has the form of a connection's
        // API_KEY value, with the number wrapped at 50 to name an existing connection: block 56
        // carries the key of server-6.
        if (i % 8 == 0) text += " sk-live-" + std::to_string(i % 50) + "-abcdefghijklmnop";
        total += text.size();
        content.push_back(Json{{"type", "text"}, {"text", text}});
    }
    (void)total;
    return Json{{"type", "tool_result"}, {"status", "completed"}, {"content", content}};
}

// The document is built once outside the loop, so an iteration covers constructing the validated
// document and reading its text size. DoNotOptimize keeps the compiler from dropping a result that
// nothing else uses.
void BM_ValidateLargestDocument(benchmark::State& state) {
    const Json doc = largestDocument();
    for (auto _ : state) {
        JorvDocument validated(doc);
        benchmark::DoNotOptimize(validated.text().size());
    }
}
BENCHMARK(BM_ValidateLargestDocument)->Unit(benchmark::kMillisecond);

// The redactor is made before the loop, so its construction is not in the time. The counters show
// the event's size and the number of secrets next to the result.
void BM_RedactEventPrebuilt(benchmark::State& state) {
    const auto configuration = fiftyConnections();
    const McpRedactor redactor(configuration);
    const Json event = largeEvent();
    state.counters["bytes"] = double(dumpJson(event).size());
    state.counters["secrets"] = double(redactor.secrets().size());
    for (auto _ : state) {
        Json out = redactor.redactEvent(event);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_RedactEventPrebuilt)->Unit(benchmark::kMillisecond);

// Goes through the configuration on every iteration, so whatever that call needs to prepare is
// timed too; compare with the prebuilt redactor above.
void BM_RedactEventPerCall(benchmark::State& state) {
    const auto configuration = fiftyConnections();
    const Json event = largeEvent();
    for (auto _ : state) {
        Json out = configuration.redactEvent(event);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_RedactEventPerCall)->Unit(benchmark::kMillisecond);

// Redacts the whole serialized event as one string rather than walking through its JSON values.
void BM_RedactText(benchmark::State& state) {
    const auto configuration = fiftyConnections();
    const McpRedactor redactor(configuration);
    const QString text = QString::fromStdString(dumpJson(largeEvent()));
    for (auto _ : state) {
        QString out = redactor.redact(text);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_RedactText)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's own output, plus the goal: every benchmark under 10 ms
// an iteration, else the exit status is 1.
namespace {

// Prints the usual console table and also remembers whether a goal was missed. The flag is never
// cleared, so one slow or failed benchmark decides the exit status even if later ones are fast.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Such a run has no usable time, and zero iterations would make the division below
            // meaningless, so it counts as a miss.
            if (run.error_occurred || run.iterations == 0) {
                missed = true;
                continue;
            }
            // The accumulated time is in seconds over all iterations, whatever unit the benchmark
            // prints: 2 s over 250 iterations is 8 ms. Exactly 10 ms is already a miss.
            const double ms = run.real_accumulated_time * 1000.0 / double(run.iterations);
            if (ms >= kGoalMs) {
                std::printf("goal missed: %s takes %.2f ms (goal under %.0f ms)\n", run.benchmark_name().c_str(), ms,
                            kGoalMs);
                missed = true;
            }
        }
    }
    static constexpr double kGoalMs = 10.0;
    bool missed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv; what is left over is reported as
    // unrecognized and ends the program with status 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("goal: each under 10 ms — %s\n", reporter.missed ? "missed" : "met");
    return reporter.missed ? 1 : 0;
}
