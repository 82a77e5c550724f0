// Several threads reading one Json value at once, as the workers that decode
// and redact do. Built on its own, without Qt's threads, so that it can also
// run under ThreadSanitizer (Debian's Qt is not instrumented and reports
// races of its own there).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/json.h"

using namespace kelto;

namespace {

// Every kind of object a reader may meet: built key by key, copied, parsed,
// and changed by an erase, each large enough to look keys up through the index.
std::vector<Json> sharedValues() {
    Json built = Json::object();
    for (int i = 0; i < 300; ++i) built["k" + std::to_string(i)] = i;
    Json copied = built;
    Json erased = built;
    erased.erase("k7");
    std::string text = "{";
    for (int i = 0; i < 300; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    return {built, copied, parseJson(std::string_view(text)), erased};
}

}  // namespace

TEST(JsonConcurrency, ThreadsReadOneValueAtOnce) {
    const std::vector<Json> values = sharedValues();
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    constexpr int kThreads = 8;
    std::vector<std::thread> readers;
    readers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (const Json& value : values) {
                for (int i = 0; i < 300; ++i) {
                    const int k = (i * 7 + t * 13) % 300;
                    const auto it = value.find("k" + std::to_string(k));
                    const bool expected = !(k == 7 && value.size() == 299);
                    if ((it != value.end()) != expected || (expected && it->get<int>() != k)) ++wrong;
                    if (value.contains("missing")) ++wrong;
                }
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
