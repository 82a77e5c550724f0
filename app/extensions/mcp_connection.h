#pragma once

// One MCP connection: the normalised entry as compact JSON text. Accessors
// decode the text on every call; read `payload` once for several fields.

#include <QString>

#include <string>

#include "engine/json.h"

namespace kelto {

class McpConfiguration;

class McpConnection {
public:
    // The entry map, keys in their stored order.
    Json payload() const;
    // "server_id".
    QString id() const;
    // "name" when it is not blank (as given), else the id.
    QString name() const;
    // False when "disabled" is true or "enabled" is false.
    bool enabled() const;
    // A "stdio" connection the runtime starts itself.
    bool local() const;
    // The command of a local connection, else "host" or "host:port".
    QString destination() const;

    const std::string& text() const { return m_text; }

    bool operator==(const McpConnection& other) const = default;

private:
    friend class McpConfiguration;
    explicit McpConnection(std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

}  // namespace kelto
