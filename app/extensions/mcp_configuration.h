#pragma once

// An account's MCP connections. A configuration is a value: every change goes
// through a full parse, so one in memory always satisfies every rule of the
// format. `encoded` is both the stored text and the snapshot's content.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "app/extensions/mcp_connection.h"
#include "engine/json.h"

namespace kelto {

class McpConfiguration {
public:
    static constexpr int kMaxTextBytes = 524'288;
    static constexpr int kMaxConnections = 50;
    static constexpr int kMaxIdUnits = 120;
    // What every hidden secret is replaced by.
    static inline const QString kRedacted = QStringLiteral("[已隐藏]");

    // A stored, typed or imported text (a server list, {"servers": [...]} or
    // {"mcpServers": {...}}); `importing` switches every entry off. Throws
    // McpFailure.
    static McpConfiguration parse(const QString& text, bool importing = false);
    static McpConfiguration empty();

    const std::vector<McpConnection>& connections() const { return *m_connections; }

    // {"servers": [entry maps]}.
    Json payload() const;
    // The compact JSON text of the payload.
    QByteArray encoded() const;
    // Lower-case hex SHA-256 of `encoded`.
    QString fingerprint() const;

    // The connections without the entry's "server_id", then the entry.
    McpConfiguration withConnection(const Json& entry) const;
    // Without the connection of this id; equal when there is none.
    McpConfiguration removing(const QString& id) const;
    // These connections followed by the other's, switched off; refused as a
    // whole when an id is taken.
    McpConfiguration importing(const McpConfiguration& other) const;

    // Every configured secret value in `text` replaced by "[已隐藏]".
    QString redact(const QString& text) const;
    // A copy with every text at any depth redacted; map keys and event
    // vocabulary words stay.
    Json redactEvent(const Json& event) const;

    bool operator==(const McpConfiguration& other) const { return connections() == other.connections(); }

private:
    explicit McpConfiguration(std::vector<McpConnection> connections);
    static McpConfiguration parseUtf8(const QByteArray& utf8, bool importing);
    static McpConfiguration fromEntries(const Json& servers);

    std::shared_ptr<const std::vector<McpConnection>> m_connections;
};

}  // namespace kelto
