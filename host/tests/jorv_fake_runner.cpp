// Test equipment: a runner on the real pipe that does what a real runner
// never does, as the launch arguments' "package" {"fake": {…}} says:
//   "pid": "other"        reports another process id
//   "policy": n           reports activation policy n
//   "silent": true        never reports its start
//   "exitEarly": true     exits on "initialize"
//   "notify": true        sends a guest "notify" once started
//   "ignoreTerm": true    ignores SIGTERM and the end of its pipe
//   "guest": [{method, arguments}…]  guest calls made once started
//   "hold": true          keeps "control" requests unanswered until a
//                         "control" of method "release" arrives
// Otherwise it answers "control" with {"method", "arguments"}, "focus" and
// "resize" with its state, "alert" with true (after reporting its arguments
// as a "menu" action). A "control" of method "close"
// makes it report "closed" and exit; one of method "pingpong" with
// {"count": n} makes n guest requests one after another and answers with
// the median time from a request to its reply, {"medianMicros"}. Each reply to one of its guest calls is
// reported back as a "menu" message whose action is the reply's JSON text.

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include <unistd.h>

#include "engine/json.h"
#include "runner/jorv_app_pipe.h"

using kelto::Json;

namespace {

Json g_fake = Json::object();
Json g_state = Json::object();
std::vector<qint64> g_held;
// The running "pingpong": its control id, what is left, and the times.
struct PingPong {
    qint64 control = 0;
    int left = 0;
    std::chrono::steady_clock::time_point sent;
    std::vector<qint64> micros;
} g_ping;

void ping(kelto::JorvAppPipe& pipe) {
    Json m = Json::object();
    m["type"] = "guest";
    m["id"] = 1'000'000 + g_ping.left;
    m["method"] = "request";
    m["arguments"] = Json::object();
    m["arguments"]["sessionId"] = "s";
    g_ping.sent = std::chrono::steady_clock::now();
    pipe.send(m);
}
bool g_ignoreEnd = false;

Json message(const char* type) {
    Json m = Json::object();
    m["type"] = type;
    return m;
}

void reply(kelto::JorvAppPipe& pipe, qint64 id, Json value) {
    Json m = message("reply");
    m["id"] = id;
    m["value"] = std::move(value);
    pipe.send(m);
}

void started(kelto::JorvAppPipe& pipe) {
    if (g_fake.value("notify", false)) {
        Json m = message("guest");
        m["id"] = 1;
        m["method"] = "notify";
        m["arguments"] = Json::object();
        pipe.send(m);
    }
    const Json calls = g_fake.value("guest", Json::array());
    qint64 id = 100;
    for (const Json& call : calls) {
        Json m = message("guest");
        m["id"] = ++id;
        m["method"] = call.value("method", "");
        if (call.contains("arguments")) m["arguments"] = call["arguments"];
        pipe.send(m);
    }
}

void receive(kelto::JorvAppPipe& pipe, const Json& incoming) {
    const std::string type = incoming.value("type", "");
    const qint64 id = incoming.contains("id") && incoming["id"].is_number() ? incoming["id"].get<qint64>() : 0;
    if (type == "initialize") {
        const Json& arguments = incoming["arguments"];
        if (arguments.contains("package") && arguments["package"].is_object()) {
            g_fake = arguments["package"].value("fake", Json::object());
        }
        if (g_fake.value("ignoreTerm", false)) {
            std::signal(SIGTERM, SIG_IGN);
            g_ignoreEnd = true;
        }
        if (g_fake.value("exitEarly", false)) ::_exit(0);
        if (g_fake.value("silent", false)) return;
        g_state["windowId"] = arguments.value("windowId", Json(0));
        g_state["visible"] = true;
        g_state["pid"] = g_fake.value("pid", "") == "other" ? ::getpid() + 1 : ::getpid();
        g_state["activationPolicy"] = g_fake.value("policy", 0);
        g_state["independentProcess"] = true;
        Json m = message("initialized");
        m["state"] = g_state;
        pipe.send(m);
        started(pipe);
    } else if (type == "control") {
        const std::string method = incoming.value("method", "");
        if (method == "close") {
            Json m = message("closed");
            m["byUser"] = true;
            pipe.send(m);
            pipe.drain(1000);
            ::_exit(0);
        }
        if (method == "pingpong") {
            g_ping.control = id;
            g_ping.left = incoming["arguments"].value("count", 1);
            g_ping.micros.clear();
            ping(pipe);
            return;
        }
        if (method == "release") {
            for (qint64 held : g_held) reply(pipe, held, "late");
            g_held.clear();
            reply(pipe, id, "released");
            return;
        }
        if (g_fake.value("hold", false)) {
            g_held.push_back(id);
            return;
        }
        Json echo = Json::object();
        echo["method"] = method;
        echo["arguments"] = incoming.value("arguments", Json());
        reply(pipe, id, echo);
    } else if (type == "focus" || type == "resize") {
        if (type == "resize") g_state["mode"] = incoming.value("mode", "");
        reply(pipe, id, g_state);
    } else if (type == "alert") {
        Json m = message("menu");
        m["action"] = kelto::dumpJson(incoming.value("arguments", Json()));
        pipe.send(m);
        reply(pipe, id, true);
    } else if (type == "reply" && g_ping.left > 0) {
        g_ping.micros.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_ping.sent)
                .count());
        if (--g_ping.left > 0) {
            ping(pipe);
            return;
        }
        std::sort(g_ping.micros.begin(), g_ping.micros.end());
        Json answer = Json::object();
        answer["medianMicros"] = g_ping.micros[g_ping.micros.size() / 2];
        reply(pipe, g_ping.control, answer);
    } else if (type == "reply") {
        Json m = message("menu");
        m["action"] = kelto::dumpJson(incoming);
        pipe.send(m);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int input = ::dup(0);
    const int output = ::dup(1);
    auto pipe = kelto::JorvAppPipe::create(input, output);
    kelto::JorvAppPipe* raw = pipe.get();
    pipe->onMessage = [raw](const Json& m) { receive(*raw, m); };
    pipe->onEnd = [] {
        if (!g_ignoreEnd) QCoreApplication::quit();
    };
    pipe->start();
    return app.exec();
}
