#pragma once

// Test equipment: a guest view scripted by its package instead of a web
// page, so the relay can be shown in a real runner process without a web
// engine. The package's "script" object says what it does:
//   "calls": [{"method", "arguments"}…]  calls made, in order, on "start"
//   "appearance": [r, g, b]              reported as the page colour on "start"
//   "listen": false                      never sets the bridge's receive
// It records every host call and every reply its calls got, and answers
// "notify" with {"received": […], "replies": […]}.

#include "runner/jorv_guest_view.h"

namespace kelto {

class JorvScriptedGuestView : public JorvPlaceholderGuestView {
public:
    JorvScriptedGuestView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments);

    static JorvGuestViewFactory factory();
    // A reply as the record shows it: {"kind": "value"|"failure"|"absent", …}.
    static Json describe(const JorvKuvReply& reply);

    const Json& received() const { return m_received; }
    const Json& replies() const { return m_replies; }

protected:
    void handle(const QString& method, const std::optional<Json>& argument, JorvKuvReplyCallback reply) override;

private:
    void start();

    Json m_script = Json::object();
    Json m_received = Json::array();
    Json m_replies = Json::array();
};

}  // namespace kelto
