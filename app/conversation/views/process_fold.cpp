/*
 * Shows built content at a height that follows an animated value. setExpanded starts the change,
 * and the value's signal runs onValue, which creates the content once the value is above 0,
 * deletes it at 0, and sets its opacity and geometry in between. Each step then asks the parent's
 * layout to read the new height from heightForWidth. The content keeps its full height throughout
 * and is clipped by the fold.
 */
#include "app/conversation/views/process_fold.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

#include "app/conversation/motion_duration.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_motion_effect.h"

namespace kelto {

ProcessFold::ProcessFold(bool expanded, Builder builder, QWidget* parent)
    : QWidget(parent), m_expanded(expanded), m_builder(std::move(builder)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Connected before the first setValue, so a fold created expanded builds its content through
    // onValue.
    connect(&m_open, &KeltoAnimationController::valueChanged, this, [this] { onValue(); });
    m_open.setValue(expanded ? 1.0 : 0.0);
}

void ProcessFold::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    const int ms = motionDurationFor(kDurationMs);
    if (ms == 0) {
        m_open.setValue(expanded ? 1.0 : 0.0);
        return;
    }
    m_open.setDuration(ms);
    if (expanded)
        m_open.forward();
    else
        m_open.reverse();
}

void ProcessFold::rebuild() {
    if (!m_content) return;
    // The delete is immediate and clears the QPointer, so onValue finds no content and calls the
    // builder again. Pointers taken from content() end here.
    delete m_content;
    onValue();
}

void ProcessFold::onValue() {
    const double v = m_open.value();
    if (v <= 0) {
        delete m_content;
    } else if (!m_content && m_builder) {
        // The builder may return null; the fold then has height 0 and asks again at the next value
        // change.
        m_content = m_builder();
        if (m_content) {
            m_content->setParent(this);
            // setParent hides a widget, so it has to be shown afterwards.
            m_content->show();
        }
    }
    if (m_content) {
        KeltoMotionEffect::on(m_content)->setOpacity(motion::kEaseOutCubic.transform(v));
        m_content->setGeometry(0, 0, width(), contentHeight(width()));
    }
    updateGeometry();
}

int ProcessFold::contentHeight(int width) const {
    if (!m_content) return 0;
    if (m_content->hasHeightForWidth()) return std::max(0, m_content->heightForWidth(width));
    // A plain widget's hint is -1 until it has a layout; its fixed or
    // minimum height says more.
    const int hint = m_content->sizeHint().height();
    // A hint of -1 with a fixed height of 40 gives 40; without a minimum it gives 0.
    return std::clamp(hint, m_content->minimumHeight(), m_content->maximumHeight());
}

QSize ProcessFold::sizeHint() const {
    const int w = m_content ? m_content->sizeHint().width() : 0;
    return {w, heightForWidth(w)};
}

int ProcessFold::heightForWidth(int width) const {
    const double v = m_open.value();
    if (v <= 0 || !m_content) return 0;
    // Rounded up: content 101 high at an eased 0.5 takes 51.
    return int(std::ceil(contentHeight(width) * motion::kEaseOutCubic.transform(v)));
}

void ProcessFold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(0, 0, width(), contentHeight(width()));
}

bool ProcessFold::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && m_content) {
        // The content's size changed.
        m_content->setGeometry(0, 0, width(), contentHeight(width()));
        updateGeometry();
    }
    return QWidget::event(event);
}

}  // namespace kelto
