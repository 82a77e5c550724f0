#pragma once
// Small helpers of the account tests.
#include <QString>

#include <exception>
#include <string>

#include "engine/failure.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

// A scripted stand-in reply.
inline Json standInReply(int status, const std::string& body) {
    Json r = Json::object();
    r["status"] = status;
    r["body"] = body;
    return r;
}

// Runs `task` and answers the failure it ended with (null when none).
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline QString messageOf(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("<no failure>");
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return f.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

}  // namespace kelto::test
