#include "runner/jorv_guest_view.h"

#include <QPainter>
#include <QPointer>

namespace kelto {

JorvGuestView::~JorvGuestView() = default;

bool JorvGuestView::triggerEditAction(const QString&) { return false; }

JorvPlaceholderGuestView::JorvPlaceholderGuestView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments)
    : m_bridge(std::move(bridge)), m_arguments(arguments) {
    setObjectName(QStringLiteral("jorv-guest-view"));
    if (m_arguments.is_object()) {
        const auto it = m_arguments.find("sessionId");
        if (it != m_arguments.end() && it->is_string()) m_sessionId = jsonToQString(it->get<std::string>());
    }
    QPointer<JorvPlaceholderGuestView> self(this);
    m_bridge->receive = [self](const QString& method, const std::optional<Json>& argument, JorvKuvReplyCallback reply) {
        if (!self || !self->m_active) {
            reply({});
            return;
        }
        self->handle(method, argument, std::move(reply));
    };
}

JorvPlaceholderGuestView::~JorvPlaceholderGuestView() {
    // A view that goes away without invalidate() must not leave a receive
    // pointing at it.
    if (m_active) m_bridge->receive = nullptr;
}

void JorvPlaceholderGuestView::invalidate() {
    if (!m_active) return;
    m_active = false;
    m_bridge->receive = nullptr;
    m_bridge->detach();
}

// By value: an override may keep the callback to answer later.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void JorvPlaceholderGuestView::handle(const QString& method, const std::optional<Json>&, JorvKuvReplyCallback reply) {
    if (method == QLatin1String("dispose")) invalidate();
    reply({});
}

void JorvPlaceholderGuestView::paintEvent(QPaintEvent*) {
    // The window's background shows through: the page would be painted here.
}

JorvGuestViewFactory JorvPlaceholderGuestView::factory() {
    return [](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
        return new JorvPlaceholderGuestView(std::move(bridge), arguments);
    };
}

}  // namespace kelto
