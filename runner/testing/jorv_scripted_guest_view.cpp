/*
 * Plays a list of guest calls read from the package's script and keeps a record of the traffic
 * both ways. The constructor picks the script out of the arguments; nothing runs until the host
 * calls "start", which reports the page colour and then sends the calls over the bridge. Host
 * calls are appended to one array and replies to a second, and "notify" hands both back, which is
 * how a test in another process sees them. Other methods fall through to the placeholder view.
 */
#include "runner/testing/jorv_scripted_guest_view.h"

#include <QPointer>

namespace kelto {

// Without a script object in the package, m_script stays an empty object, so "start" makes no
// calls and reports no colour.
JorvScriptedGuestView::JorvScriptedGuestView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments)
    : JorvPlaceholderGuestView(std::move(bridge), arguments) {
    setObjectName(QStringLiteral("jorv-scripted-guest"));
    const Json& package = this->arguments()["package"];
    if (package.is_object() && package.contains("script") && package["script"].is_object()) {
        m_script = package["script"];
    }
    // Clearing receive, which the base constructor runs ahead of, makes the guest look as if it
    // never listened; the runner then answers control messages itself with null.
    if (m_script.contains("listen") && m_script["listen"] == false) this->bridge()->receive = nullptr;
}

JorvGuestViewFactory JorvScriptedGuestView::factory() {
    return [](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
        return new JorvScriptedGuestView(std::move(bridge), arguments);
    };
}

Json JorvScriptedGuestView::describe(const JorvKuvReply& reply) {
    Json entry = Json::object();
    if (reply.isFailure()) {
        entry["kind"] = "failure";
        entry["code"] = reply.failure().code.toStdString();
        entry["message"] = reply.failure().message.toStdString();
    } else if (reply.isValue()) {
        entry["kind"] = "value";
        entry["value"] = reply.value();
    } else {
        entry["kind"] = "absent";
    }
    return entry;
}

// The call is recorded before it is answered, so the record that "notify" returns already contains
// that "notify".
void JorvScriptedGuestView::handle(const QString& method, const std::optional<Json>& argument,
                                   JorvKuvReplyCallback reply) {
    Json call = Json::object();
    call["method"] = method.toStdString();
    if (argument) call["arguments"] = *argument;
    m_received.push_back(std::move(call));
    if (method == QLatin1String("start")) {
        // The host's call is answered first, so its reply goes ahead of the calls the script
        // makes.
        reply({});
        start();
        return;
    }
    if (method == QLatin1String("notify")) {
        Json record = Json::object();
        record["received"] = m_received;
        record["replies"] = m_replies;
        reply(std::move(record));
        return;
    }
    JorvPlaceholderGuestView::handle(method, argument, std::move(reply));
}

void JorvScriptedGuestView::start() {
    const Json appearance = m_script.value("appearance", Json());
    if (appearance.is_array() && appearance.size() == 3 && onAppearance) {
        const double r = appearance[0].get<double>(), g = appearance[1].get<double>(), b = appearance[2].get<double>();
        // Channels run from 0 to 255 and are scaled to 0–1 for QColor. The flag is true for a dark
        // colour by weighted brightness: [255, 0, 0] gives about 54 and is dark, [255, 255, 255]
        // gives 255 and is not.
        onAppearance(QColor::fromRgbF(float(r / 255), float(g / 255), float(b / 255)),
                     0.2126 * r + 0.7152 * g + 0.0722 * b < 128);
    }
    const Json calls = m_script.value("calls", Json::array());
    if (!calls.is_array()) return;
    // A reply can arrive after the view is gone; the guarded pointer turns it into a no-op.
    QPointer<JorvScriptedGuestView> self(this);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Json& call = calls[i];
        if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) continue;
        // The slot is reserved before the call goes out, because a reply may come at once, and
        // replies may come in another order. It counts accepted calls, not script positions: with
        // a malformed first entry, the second entry gets slot 0. Until its reply comes, a slot
        // holds null.
        const std::size_t slot = m_replies.size();
        m_replies.push_back(nullptr);
        std::optional<Json> arguments;
        if (call.contains("arguments")) arguments = call["arguments"];
        bridge()->invokeMethod(jsonToQString(call["method"].get<std::string>()), arguments,
                               [self, slot](const JorvKuvReply& reply) {
                                   if (self) self->m_replies[slot] = describe(reply);
                               });
    }
}

}  // namespace kelto
