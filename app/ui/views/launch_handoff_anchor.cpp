/*
 * Keeps a list of the live anchors and one covered flag, and hides or shows the anchors' children
 * through the opacity of their motion effect. cover() changes the flag and passes it to each
 * listed anchor; the constructor applies it to an anchor made while the flag is already set.
 */
#include "app/ui/views/launch_handoff_anchor.h"

#include "app/ui/views/kelto_motion_effect.h"

#include <QVBoxLayout>

#include <vector>

namespace kelto {

namespace {

bool g_covered = false;
// In the order they were made.
std::vector<LaunchHandoffAnchor*>& liveAnchors() {
    static std::vector<LaunchHandoffAnchor*> anchors;
    return anchors;
}

}  // namespace

LaunchHandoffAnchor::LaunchHandoffAnchor(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    liveAnchors().push_back(this);
    applyCovered();
}

// Leaving the list here keeps cover() and rect() from reaching a destroyed anchor.
LaunchHandoffAnchor::~LaunchHandoffAnchor() { std::erase(liveAnchors(), this); }

void LaunchHandoffAnchor::applyCovered() {
    // The child stays in the layout and the accessibility tree; only its
    // drawing goes.
    if (m_child) KeltoMotionEffect::on(m_child)->setOpacity(g_covered ? 0.0 : 1.0);
}

void LaunchHandoffAnchor::cover(bool covered) {
    if (covered == g_covered) return;
    g_covered = covered;
    for (LaunchHandoffAnchor* anchor : liveAnchors()) anchor->applyCovered();
}

bool LaunchHandoffAnchor::isCovered() { return g_covered; }

std::optional<QRect> LaunchHandoffAnchor::rect() {
    const auto& anchors = liveAnchors();
    // Walks from the newest anchor back, passing over hidden ones, so an older visible anchor
    // still answers.
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
        const LaunchHandoffAnchor* anchor = *it;
        if (anchor->isVisible()) return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    }
    return std::nullopt;
}

}  // namespace kelto
