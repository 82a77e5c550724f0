/*
 * Turns plain literals into the composer's skill and queue-control values, so that tests need not
 * fill in the structs themselves.
 */
#pragma once

// Small makers the composer's tests share.

#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

#include "app/conversation/composer_inputs.h"
#include "app/ui/composer_skill.h"

namespace kelto::composertest {

inline QString u(const char* text) { return QString::fromUtf8(text); }

inline ComposerSkill skill(const char* name, const char* command, const char* summary) {
    // Filled by position, so the order must match the fields of ComposerSkill. The command is used
    // twice: "plan" gives "/skills/plan" and then "plan".
    return {u(name), u(summary), QStringLiteral("/skills/") + u(command), u(command), {}};
}

// The composer's part of the queue controls.
inline ComposerQueueControls queueControlsOf(int count, QVariant items, std::function<void()> interrupt) {
    ComposerQueueControls controls;
    controls.itemCount = count;
    controls.items = std::move(items);
    controls.interrupt = std::move(interrupt);
    return controls;
}

}  // namespace kelto::composertest
