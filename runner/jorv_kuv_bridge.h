#pragma once

// The bridge between a Jorv guest view and its host. The view never knows
// where the host is: inside a runner the host end is the runner pipe, inside
// the main window a per-view channel. Everything runs on the main thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "engine/json.h"

namespace kelto {

// The one failure value of guest replies: a value, never thrown.
struct JorvKuvFailure {
    QString code;
    QString message;

    bool operator==(const JorvKuvFailure&) const = default;
};

// A reply value: absent, a JSON value, or a failure. A failure is always
// told apart from an ordinary object that merely looks like one.
class JorvKuvReply {
public:
    JorvKuvReply() = default;                                              // absent
    JorvKuvReply(Json value) : m_value(std::move(value)) {}                // NOLINT: implicit on purpose
    JorvKuvReply(JorvKuvFailure failure) : m_value(std::move(failure)) {}  // NOLINT

    static JorvKuvReply absent() { return {}; }
    // Absent for std::nullopt.
    static JorvKuvReply fromOptional(std::optional<Json> value) {
        return value ? JorvKuvReply(std::move(*value)) : JorvKuvReply();
    }

    bool isAbsent() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isValue() const { return std::holds_alternative<Json>(m_value); }
    bool isFailure() const { return std::holds_alternative<JorvKuvFailure>(m_value); }

    const Json& value() const { return std::get<Json>(m_value); }
    Json& value() { return std::get<Json>(m_value); }
    const JorvKuvFailure& failure() const { return std::get<JorvKuvFailure>(m_value); }

    bool operator==(const JorvKuvReply&) const = default;

private:
    std::variant<std::monostate, Json, JorvKuvFailure> m_value;
};

// Called at most once with the answer of one call.
using JorvKuvReplyCallback = std::function<void(JorvKuvReply)>;
// (method, argument, reply); an absent argument is std::nullopt.
using JorvKuvCall =
    std::function<void(const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply)>;

class JorvKuvBridge {
public:
    // `send` carries the view's calls to the host; it is fixed for the bridge's life.
    explicit JorvKuvBridge(JorvKuvCall send) : m_send(std::move(send)) {}

    static std::shared_ptr<JorvKuvBridge> create(JorvKuvCall send) {
        return std::make_shared<JorvKuvBridge>(std::move(send));
    }

    // Set by the view end to its handler of host calls, cleared when it ends.
    JorvKuvCall receive;
    // The host end's release of its own end; does nothing unless replaced.
    std::function<void()> detach = [] {};

    const JorvKuvCall& send() const { return m_send; }

    // The view's call to the host; without `result` the answer is ignored.
    void invokeMethod(const QString& method, std::optional<Json> arguments = std::nullopt,
                      JorvKuvReplyCallback result = {}) const;

private:
    JorvKuvCall m_send;
};

}  // namespace kelto
