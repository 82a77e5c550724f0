/*
 * Reads single facts about a connection out of its stored JSON text, relying on the id and
 * transport that the configuration's parse has written into it.
 */
#include "app/extensions/mcp_connection.h"

#include "app/extensions/mcp_url.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

Json McpConnection::payload() const { return parseJson(std::string_view(m_text)); }

QString McpConnection::id() const { return jsonread::string(payload(), "server_id"); }

QString McpConnection::name() const {
    const Json entry = payload();
    const auto name = jsonread::optString(entry, "name");
    if (name && !text::isBlank(*name)) return *name;
    return jsonread::string(entry, "server_id");
}

bool McpConnection::enabled() const {
    const Json entry = payload();
    // Missing flags leave both comparisons false, so the connection is on; "disabled": true wins
    // over "enabled": true.
    return !(jsonread::optBool(entry, "disabled") == true || jsonread::optBool(entry, "enabled") == false);
}

bool McpConnection::local() const { return jsonread::string(payload(), "transport") == QLatin1String("stdio"); }

QString McpConnection::destination() const {
    const Json entry = payload();
    if (jsonread::string(entry, "transport") == QLatin1String("stdio")) return jsonread::string(entry, "command");
    const auto address = mcpurl::split(jsonread::string(entry, "url"));
    // An address that cannot be split gives an empty text, not an error.
    if (!address) return {};
    return address->port.isEmpty() ? address->host : address->host + QLatin1Char(':') + address->port;
}

}  // namespace kelto
