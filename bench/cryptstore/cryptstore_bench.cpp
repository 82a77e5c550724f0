// Requests per second through cryptstore's pipe: 10,000 single-row inserts
// inside one transaction and 10,000 point reads, each one request at a time
// (wait for every reply) and pipelined (send all, then read the replies in
// order).
//
// Usage: cryptstore_bench [program]   (default: the cryptstore of this tree),
// so that two builds can be measured back to back on one machine.

#include "store_child.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using kelto::test::StoreChild;

namespace {

// Sets the length of each batch, the spacing of the row keys and the divisor of the printed rates,
// so all four runs stay comparable when it changes.
constexpr int kRequests = 10000;

// The reply is searched as text rather than parsed, which keeps JSON work out of the timed loops.
// A reply without a "result" member counts as a failure.
bool isSuccess(const std::string& reply) { return reply.find("\"result\":") != std::string::npos; }

// The one number serves as both request id and row key: insertLine(7) inserts row 7 under id 7.
// The closing newline ends the request, which lets pipelined() simply join lines.
std::string insertLine(int id) {
    return "{\"id\":" + std::to_string(id) +
           ",\"op\":\"exec\",\"sql\":\"INSERT INTO t(id, v) VALUES(?, ?)\",\"bindings\":[" + std::to_string(id) +
           ",\"value number " + std::to_string(id) + " with some padding text\"]}\n";
}

// Here id and row are separate: readLine(0, 15000) asks for row 15000 under id 0.
std::string readLine(int id, int key) {
    return "{\"id\":" + std::to_string(id) +
           ",\"op\":\"get\",\"sql\":\"SELECT id, v FROM t WHERE id = ?\",\"bindings\":[" + std::to_string(key) + "]}\n";
}

struct Run {
    const char* name;
    double seconds;
    int failures;
};

// The clock covers every round trip. A missing reply counts as a failure and the loop goes on.
// With one request outstanding at a time, the echoed id is not compared.
Run oneAtATime(StoreChild& child, const char* name, const std::vector<std::string>& lines) {
    int failures = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
        child.send(line);
        auto reply = child.readLine();
        if (!reply || !isSuccess(*reply)) ++failures;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {name, elapsed.count(), failures};
}

Run pipelined(StoreChild& child, const char* name, const std::vector<std::string>& lines) {
    // Joined before the clock starts, so building the string is not part of the measured time.
    std::string all;
    for (const std::string& line : lines) all += line;
    int failures = 0;
    auto start = std::chrono::steady_clock::now();
    child.send(all);
    // One reply is read for each line sent. The rfind from position 0 is a prefix test, and its
    // trailing comma matters: for i = 1 it stops a reply to id 10 from matching.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto reply = child.readLine();
        // Replies come in request order: check the echoed id.
        if (!reply || !isSuccess(*reply) || reply->rfind("{\"id\":" + std::to_string(i) + ",", 0) != 0) ++failures;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {name, elapsed.count(), failures};
}

// For the untimed requests around the runs; a refusal is printed with the request that caused it.
bool expectOk(StoreChild& child, const std::string& line) {
    std::string reply = child.request(line);
    if (!isSuccess(reply)) {
        std::fprintf(stderr, "cryptstore_bench: %s -> %s\n", line.c_str(), reply.c_str());
        return false;
    }
    return true;
}

}  // namespace

constexpr double kPipelinedReadsGoal = 100000;

int main(int argc, char** argv) {
    const char* program = argc > 1 ? argv[1] : CRYPTSTORE_PROGRAM;
    namespace fs = std::filesystem;
    std::string folder = fs::canonical(fs::temp_directory_path()).string() + "/cryptstore-bench-XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so folder must be a mutable string and
    // holds the real path only after this call.
    if (!mkdtemp(folder.data())) return 1;
    std::ofstream created(folder + "/bench.db");

    std::vector<Run> runs;
    {
        // The block ends the child's lifetime before the folder it works in is removed.
        StoreChild child(folder, program);
        const std::string key(64, '7');
        if (!expectOk(child, "{\"id\":0,\"op\":\"open\",\"key\":\"" + key + "\",\"path\":\"bench.db\"}") ||
            !expectOk(child,
                      R"j({"id":0,"op":"exec","sql":"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)","bindings":[]})j"))
            return 1;

        std::vector<std::string> inserts;
        inserts.reserve(kRequests);
        for (int i = 0; i < kRequests; ++i) inserts.push_back(insertLine(i));
        std::vector<std::string> moreInserts;
        moreInserts.reserve(kRequests);
        // Rows 10000 to 19999, following those of the first batch, so the primary key never
        // collides.
        for (int i = 0; i < kRequests; ++i) moreInserts.push_back(insertLine(kRequests + i));
        // Only the text before the first comma is replaced. For i = 0, {"id":10000 becomes
        // {"id":0, while the bindings still name row 10000.
        for (std::size_t i = 0; i < moreInserts.size(); ++i) {
            // Pipelined ids must count from 0 for the order check.
            moreInserts[i].replace(0, moreInserts[i].find(','), "{\"id\":" + std::to_string(i));
        }

        // Begin and commit stay outside the timed functions, so the figures cover the inserts
        // alone.
        expectOk(child, R"({"id":0,"op":"begin"})");
        runs.push_back(oneAtATime(child, "insert, one at a time", inserts));
        expectOk(child, R"({"id":0,"op":"commit"})");
        expectOk(child, R"({"id":0,"op":"begin"})");
        runs.push_back(pipelined(child, "insert, pipelined", moreInserts));
        expectOk(child, R"({"id":0,"op":"commit"})");

        // A fixed seed gives two builds the same keys to read, given the same standard library.
        // Both bounds are inclusive, so keys run from 0 to 19999, the rows inserted above.
        std::mt19937 random(42);
        std::uniform_int_distribution<int> keys(0, 2 * kRequests - 1);
        std::vector<std::string> reads;
        reads.reserve(kRequests);
        for (int i = 0; i < kRequests; ++i) reads.push_back(readLine(i, keys(random)));
        runs.push_back(oneAtATime(child, "get, one at a time", reads));
        // The same lines serve again: their ids already count from 0, as the order check requires.
        runs.push_back(pipelined(child, "get, pipelined", reads));

        expectOk(child, R"({"id":0,"op":"close"})");
        StoreChild::Exit exit = child.finish();
        // A bad exit or error output is reported here but does not change the exit code.
        if (exit.status != 0 || !exit.errors.empty())
            std::fprintf(stderr, "cryptstore_bench: exit %d: %s\n", exit.status, exit.errors.c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    std::printf("%s\n", program);
    int failures = 0;
    for (const Run& run : runs) {
        std::printf("%-24s %6d requests  %8.3f s  %9.0f requests/s  %d failed\n", run.name, kRequests, run.seconds,
                    kRequests / run.seconds, run.failures);
        failures += run.failures;
    }
    if (runs.size() != 4) return 1;
    // Index 3 is the pipelined reads because of the order of the push_back calls above; a run
    // added before it would shift the index.
    const double pipelinedReads = kRequests / runs[3].seconds;
    const bool met = pipelinedReads >= kPipelinedReadsGoal;
    std::printf("goal: at least %.0f pipelined reads a second — %s\n", kPipelinedReadsGoal, met ? "met" : "missed");
    return failures || !met ? 1 : 0;
}
