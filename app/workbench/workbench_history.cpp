/*
 * Turns a stream of observed places into back and forward lists. goBack and goForward share step,
 * which returns a target without making it current; the caller goes there and the next observe
 * records it.
 */
#include "app/workbench/workbench_history.h"

namespace kelto {

void WorkbenchHistory::observe(const WorkbenchPlace& place) {
    const std::optional<WorkbenchPlace> previous = m_current;
    m_current = place;
    if (!previous || *previous == place) return;
    // This change comes from step, which has already updated both lists; recording it again would
    // also clear the forward list.
    if (m_suppressNext) {
        m_suppressNext = false;
        return;
    }
    m_back << *previous;
    while (m_back.size() > kMaxBack) m_back.removeFirst();
    m_forward.clear();
}

std::optional<WorkbenchPlace> WorkbenchHistory::goBack(const IsValid& isValid) {
    return step(m_back, m_forward, isValid);
}

std::optional<WorkbenchPlace> WorkbenchHistory::goForward(const IsValid& isValid) {
    return step(m_forward, m_back, isValid);
}

std::optional<WorkbenchPlace> WorkbenchHistory::step(QList<WorkbenchPlace>& from, QList<WorkbenchPlace>& to,
                                                     const IsValid& isValid) {
    if (!m_current) return std::nullopt;
    while (!from.isEmpty()) {
        const WorkbenchPlace taken = from.takeLast();
        // Skipped places are already taken off the list, so they are not offered again.
        if (taken == *m_current || (isValid && !isValid(taken))) continue;
        to << *m_current;
        // The lists are told apart by address: only going forward adds to the back list, so the
        // cap is needed just then.
        if (&to == &m_back)
            while (m_back.size() > kMaxBack) m_back.removeFirst();
        m_suppressNext = true;
        return taken;
    }
    return std::nullopt;
}

}  // namespace kelto
