#pragma once

// Newline-delimited JSON objects between the main program and one Jorv app
// runner. Both ends use this class: the runner over its standard input and a
// kept duplicate of its standard output, the main program over the other ends
// of the same two pipes.
//
// Parent-end use (the whole API):
//   auto pipe = JorvAppPipe::create(readFd, writeFd);   // takes both descriptors
//   pipe->onMessage = ...; pipe->onEnd = ...;            // main thread, before start
//   pipe->start();
//   pipe->send(message);                                 // any thread, never blocks
//   pipe->finish();                                      // any number of times
// Messages and the end are delivered on the thread that created the pipe
// (the main thread), in line order, never after the end.

#include <QObject>

#include <functional>
#include <memory>

#include "engine/json.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

namespace detail {
struct JorvAppPipeState;
}

class JorvAppPipe : public std::enable_shared_from_this<JorvAppPipe> {
public:
    // Longest line either side handles, in bytes without the line feed.
    static constexpr qsizetype kMaxLineBytes = 33'554'432;
    static constexpr qsizetype kReadChunkBytes = 65'536;
    // The writer's name (the system limits thread names to 15 bytes).
    static constexpr const char* kWriterLabel = "jorv.app.pipe.write";

    // Takes ownership of both descriptors (set close-on-exec here); the pipe
    // closes each once, from the thread that uses it. Starts nothing.
    static std::shared_ptr<JorvAppPipe> create(int input, int output);
    JorvAppPipe(int input, int output);
    ~JorvAppPipe();
    JorvAppPipe(const JorvAppPipe&) = delete;
    JorvAppPipe& operator=(const JorvAppPipe&) = delete;

    // Main thread; a message is always a JSON object.
    std::function<void(Json message)> onMessage = [](const Json&) {};
    // Main thread, at most once.
    std::function<void()> onEnd = [] {};

    // Starts the reader; once, after the callbacks are set.
    void start();
    // Queues one message. Drops it silently when the pipe has ended, when it
    // is not an object, holds a non-finite number, nests deeper than the
    // parser's cap or encodes to more than kMaxLineBytes.
    void send(const Json& message);
    // Ends the pipe: no more deliveries, queued writes are skipped, both
    // descriptors are closed, onEnd runs once on the main thread.
    void finish();
    bool isEnded() const;
    // Waits up to `timeoutMs` until every queued write has left (or the pipe
    // ended); true when nothing is left to write. Used before termination.
    bool drain(int timeoutMs);

    // Whether `message` passes the writer's checks (see send); its line
    // without the line feed, or nothing.
    static std::optional<std::string> encode(const Json& message);

private:
    void deliver(Json message);
    void ended();

    std::shared_ptr<detail::JorvAppPipeState> m_state;
    std::unique_ptr<QObject> m_context;
};

// A reply value made ready to put into a message: absent becomes null, a
// failure {"jorvBridgeFailure": {"code", "message"}}; values inside arrays
// and objects are not converted.
Json jorvAppWireValue(const JorvKuvReply& value);
// A reply value as read from a message: the failure form becomes a
// JorvKuvFailure, null becomes absent, anything else stays as it is.
JorvKuvReply jorvAppReplyValue(const std::optional<Json>& value);

}  // namespace kelto
