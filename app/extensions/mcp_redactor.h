#pragma once

// Hides a configuration's secret values in texts and runtime events. The
// secrets are gathered once per redactor, so a run builds one and applies it
// to every event.

#include <QString>
#include <QStringList>

#include <memory>

#include "engine/json.h"

namespace kelto {

class McpConfiguration;

class McpRedactor {
public:
    explicit McpRedactor(const McpConfiguration& configuration);

    // The secret values of four or more characters, longest first, in the
    // order they were gathered among equal lengths. They are replaced in this
    // order, so a longer secret wins over a shorter one that overlaps it.
    const QStringList& secrets() const;

    QString redact(const QString& text) const;
    // A copy with every text at any depth redacted; keys are kept, and so is a
    // "type", "status" or "phase" that is an event vocabulary word. Containers
    // nested past the JSON cap become null.
    Json redactEvent(const Json& event) const;
    // The same done to `event` itself: only texts that hold a secret are
    // written, and without secrets only nesting past the cap is.
    void redactEventInPlace(Json& event) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};

}  // namespace kelto
