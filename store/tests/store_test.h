#pragma once

#include "store_child.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace kelto::test {

inline constexpr std::string_view kOpenResult = R"("result":{"cipherVersion":"4.14.0 community","encrypted":true})";

// A JSON string literal for text written in a test.
inline std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[(c >> 4) & 15];
            out += digits[c & 15];
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string openLine(std::string_view path = "db", const std::string& key = hexKey(), int id = 0) {
    return "{\"id\":" + std::to_string(id) + ",\"op\":\"open\",\"key\":\"" + key + "\",\"path\":" + jsonText(path) +
           "}";
}

// A statement request: op is "exec", "get" or "all".
inline std::string sqlLine(std::string_view op, std::string_view sql, std::string_view bindings = "[]") {
    return "{\"id\":1,\"op\":\"" + std::string(op) + "\",\"sql\":" + jsonText(sql) +
           ",\"bindings\":" + std::string(bindings) + "}";
}

// One test folder and one cryptstore process serving it.
class StoreTest : public ::testing::Test {
protected:
    void start() { m_child = std::make_unique<StoreChild>(m_folder.path()); }

    // Starts the program and opens `name`, a new empty file unless it exists.
    void openDatabase(std::string_view name = "db", const std::string& key = hexKey()) {
        if (!m_folder.exists(name)) m_folder.touch(name);
        start();
        ASSERT_EQ(request(openLine(name, key)), "{\"id\":0," + std::string(kOpenResult) + "}");
    }

    std::string request(std::string_view line) { return m_child->request(line); }
    std::string exec(std::string_view sql, std::string_view bindings = "[]") {
        return request(sqlLine("exec", sql, bindings));
    }
    std::string get(std::string_view sql, std::string_view bindings = "[]") {
        return request(sqlLine("get", sql, bindings));
    }
    std::string all(std::string_view sql, std::string_view bindings = "[]") {
        return request(sqlLine("all", sql, bindings));
    }

    // The process ends with status 0, nothing more on standard output and
    // nothing at all on standard error.
    void expectCleanExit() {
        StoreChild::Exit exit = m_child->finish();
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.output, "");
        EXPECT_EQ(exit.errors, "");
    }

    TestFolder m_folder;
    std::unique_ptr<StoreChild> m_child;
};

inline std::string okReply(std::string_view result, std::string_view id = "1") {
    return "{\"id\":" + std::string(id) + ",\"result\":" + std::string(result) + "}";
}

// A success reply, whatever its result.
inline bool isSuccess(std::string_view reply) { return reply.starts_with("{\"id\":1,\"result\":"); }

inline std::string errorReply(std::string_view name, int code, std::string_view id = "1") {
    return "{\"id\":" + std::string(id) + ",\"error\":{\"code\":\"" + std::string(name) +
           "\",\"sqliteCode\":" + std::to_string(code) + "}}";
}

}  // namespace kelto::test
