/*
 * Counts overlapping holds and emits heldChanged only when the count leaves zero or returns to it,
 * not for nested ones.
 */
#include "app/ui/views/browser_input_gate_hold.h"

namespace kelto {

BrowserInputGateHold& BrowserInputGateHold::instance() {
    static BrowserInputGateHold hold;
    return hold;
}

void BrowserInputGateHold::hold() {
    if (++m_holds == 1) emit heldChanged(true);
}

void BrowserInputGateHold::release() {
    if (m_holds == 0) return;
    if (--m_holds == 0) emit heldChanged(false);
}

}  // namespace kelto
