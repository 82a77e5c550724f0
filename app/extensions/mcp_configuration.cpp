/*
 * Turns MCP connection lists into validated configurations and back into JSON. `parseUtf8` is the
 * gate for every list: it checks size, syntax, shape and count, then `normalise` checks each entry
 * and its result is kept as compact text. `withConnection`, `removing` and `importing` rebuild the
 * list as JSON and send it through `fromEntries` into the same gate, so a merged list meets the
 * limits again. The first broken rule throws, and no half-built configuration comes out.
 */
#include "app/extensions/mcp_configuration.h"

#include <QCryptographicHash>
#include <QSet>

#include <optional>

#include "app/extensions/mcp_failure.h"
#include "app/extensions/mcp_redactor.h"
#include "app/extensions/mcp_url.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

[[noreturn]] void fail(const char* message) { throw McpFailure(QString::fromUtf8(message)); }

QString qs(const Json& s) { return jsonToQString(s.get_ref<const std::string&>()); }

// Null counts as absent, so {"transport": null} gets the default transport instead of an error.
bool present(const Json& entry, const char* key) {
    const Json* v = jsonread::member(entry, key);
    return v && !v->is_null();
}

bool hasByte(const std::string& s, char c) { return s.find(c) != std::string::npos; }

bool hasControl(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return true;
    }
    return false;
}

// Names may not be empty or hold NUL, CR or LF; values are only refused a NUL here, so an
// environment value may span lines. Header values get their stricter check in `normalise`.
void checkPairs(const Json& entry, const char* key) {
    const Json* pairs = jsonread::member(entry, key);
    if (!pairs || pairs->is_null()) return;
    if (!pairs->is_object()) fail(mcpmessage::kInvalidPairs);
    for (auto it = pairs->begin(); it != pairs->end(); ++it) {
        const std::string& name = it.key();
        if (name.empty() || hasByte(name, '\0') || hasByte(name, '\r') || hasByte(name, '\n')) {
            fail(mcpmessage::kInvalidPairs);
        }
        if (!it.value().is_string() || hasByte(it.value().get_ref<const std::string&>(), '\0')) {
            fail(mcpmessage::kInvalidPairs);
        }
    }
}

// Validates one entry and gives its normalised form.
Json normalise(const Json& given, QSet<QString>& seen, bool importing) {
    if (!given.is_object()) fail(mcpmessage::kInvalidEntry);
    Json entry = given;

    // Without a "server_id" the name becomes the id: {"name": "files"} is stored with "server_id":
    // "files".
    const Json* idSource = present(entry, "server_id") ? &entry.at("server_id") : jsonread::member(entry, "name");
    if (!idSource || !idSource->is_string()) fail(mcpmessage::kInvalidId);
    const QString id = qs(*idSource);
    const QString trimmedId = text::trimmed(id);
    // Length and control characters are judged on the id as given, duplicates on the trimmed one,
    // which is also what is stored. `seen` is shared by the whole list.
    if (trimmedId.isEmpty() || id.size() > McpConfiguration::kMaxIdUnits || hasControl(id) ||
        seen.contains(trimmedId)) {
        fail(mcpmessage::kInvalidId);
    }
    seen.insert(trimmedId);
    entry["server_id"] = trimmedId.toStdString();

    for (const char* key : {"enabled", "disabled"}) {
        if (present(entry, key) && !entry.at(key).is_boolean()) fail(mcpmessage::kInvalidEnabled);
    }
    if (present(entry, "name") && !entry.at("name").is_string()) fail(mcpmessage::kInvalidName);

    std::string transport;
    if (present(entry, "transport")) {
        const Json& t = entry.at("transport");
        if (!t.is_string()) fail(mcpmessage::kInvalidTransport);
        transport = t.get<std::string>();
    } else {
        transport = present(entry, "url") ? "streamable_http" : "stdio";
    }
    if (transport != "stdio" && transport != "http" && transport != "streamable_http") {
        fail(mcpmessage::kInvalidTransport);
    }
    entry["transport"] = transport;

    if (transport == "stdio") {
        const Json* command = jsonread::member(entry, "command");
        if (!command || !command->is_string() || text::isBlank(qs(*command)) ||
            hasByte(command->get_ref<const std::string&>(), '\0')) {
            fail(mcpmessage::kInvalidCommand);
        }
        if (present(entry, "args")) {
            const Json& args = entry.at("args");
            if (!args.is_array()) fail(mcpmessage::kInvalidArgs);
            for (const auto& arg : args) {
                if (!arg.is_string() || hasByte(arg.get_ref<const std::string&>(), '\0'))
                    fail(mcpmessage::kInvalidArgs);
            }
        }
    } else {
        const Json* url = jsonread::member(entry, "url");
        if (!url || !url->is_string() || !mcpurl::acceptable(qs(*url))) fail(mcpmessage::kInvalidUrl);
    }

    // Must come before the loops below, which read header values as strings without asking; a
    // number there would make `get_ref` throw something other than McpFailure.
    checkPairs(entry, "env");
    checkPairs(entry, "headers");
    if (present(entry, "headers")) {
        QSet<QString> names;
        const Json& headers = entry.at("headers");
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const std::string& value = it.value().get_ref<const std::string&>();
            // JSON sees "Accept" and "accept" as two keys, HTTP as one header. A line break in a
            // value would end the header early.
            const QString lower = jsonToQString(it.key()).toLower();
            if (hasByte(value, '\r') || hasByte(value, '\n') || names.contains(lower))
                fail(mcpmessage::kInvalidHeaders);
            names.insert(lower);
        }
    }
    if (present(entry, "env")) {
        const Json& env = entry.at("env");
        for (auto it = env.begin(); it != env.end(); ++it) {
            // The first "=" ends the name in a process environment: "A=B" set to "c" would read as
            // A with the value "B=c".
            if (hasByte(it.key(), '=')) fail(mcpmessage::kInvalidEnvName);
        }
    }

    if (importing) {
        // Both flags are written because `McpConnection::enabled` looks at both, so neither can
        // contradict the other.
        entry["enabled"] = false;
        entry["disabled"] = true;
    }
    return entry;
}

// The payloads of every connection but the one of `skipId`.
Json serversOf(const std::vector<McpConnection>& connections, const std::optional<QString>& skipId) {
    Json servers = Json::array();
    for (const auto& c : connections) {
        Json entry = c.payload();
        if (!skipId || jsonread::string(entry, "server_id") != *skipId) servers.push_back(std::move(entry));
    }
    return servers;
}

}  // namespace

McpConfiguration::McpConfiguration(std::vector<McpConnection> connections)
    : m_connections(std::make_shared<const std::vector<McpConnection>>(std::move(connections))) {}

McpConfiguration McpConfiguration::empty() { return McpConfiguration({}); }

McpConfiguration McpConfiguration::parse(const QString& text, bool importing) {
    return parseUtf8(text.toUtf8(), importing);
}

McpConfiguration McpConfiguration::parseUtf8(const QByteArray& utf8, bool importing) {
    // Counts UTF-8 bytes, so a common Chinese character takes three, and comes before the parse so
    // that an oversized text is not parsed at all.
    if (utf8.size() > kMaxTextBytes) fail(mcpmessage::kTooLarge);
    Json document;
    try {
        document = parseJson(utf8);
    } catch (const JsonFormatError&) {
        // Syntax, nesting past the cap and numbers out of range alike.
        fail(mcpmessage::kInvalidJson);
    }

    Json servers;
    // The shapes are tried in this order, so a document with both lists is read from "servers" and
    // its "mcpServers" is ignored.
    if (document.is_array()) {
        servers = std::move(document);
    } else if (const Json* list = jsonread::array(document, "servers")) {
        servers = *list;
    } else if (const Json* members = jsonread::object(document, "mcpServers")) {
        servers = Json::array();
        for (auto it = members->begin(); it != members->end(); ++it) {
            if (!it.value().is_object()) fail(mcpmessage::kInvalidEntry);
            Json entry = it.value();
            // The map key is the id and overwrites a "server_id" inside the entry. The object
            // check comes first because a member cannot be set on, say, a string.
            entry["server_id"] = it.key();
            servers.push_back(std::move(entry));
        }
    } else {
        fail(mcpmessage::kNoServerList);
    }
    if (servers.size() > std::size_t(kMaxConnections)) fail(mcpmessage::kTooMany);

    QSet<QString> seen;
    std::vector<McpConnection> connections;
    connections.reserve(servers.size());
    for (const auto& given : servers) connections.push_back(McpConnection(dumpJson(normalise(given, seen, importing))));
    return McpConfiguration(std::move(connections));
}

McpConfiguration McpConfiguration::fromEntries(const Json& servers) {
    // Refuse what the parser would refuse, before the encoder recurses into it.
    if (jsonNestsDeeperThan(servers, kJsonMaxDepth - 1)) fail(mcpmessage::kInvalidJson);
    // The wrapping object adds the level that the -1 above leaves room for. `importing` is false,
    // so each entry keeps its own flags.
    return parseUtf8(dumpJsonBytes(Json{{"servers", servers}}), false);
}

Json McpConfiguration::payload() const {
    Json servers = Json::array();
    for (const auto& c : connections()) servers.push_back(c.payload());
    return Json{{"servers", std::move(servers)}};
}

// Two connections A and B give {"servers":[A,B]}, none gives {"servers":[]}. The fingerprint
// hashes this text, so the order of connections counts in it.
QByteArray McpConfiguration::encoded() const {
    // Each connection is kept compact already.
    QByteArray out("{\"servers\":[");
    bool first = true;
    for (const auto& c : connections()) {
        if (!first) out += ',';
        first = false;
        out.append(c.text().data(), qsizetype(c.text().size()));
    }
    out += "]}";
    return out;
}

QString McpConfiguration::fingerprint() const {
    return QString::fromLatin1(QCryptographicHash::hash(encoded(), QCryptographicHash::Sha256).toHex());
}

McpConfiguration McpConfiguration::withConnection(const Json& entry) const {
    // Copying recurses too, so depth is measured first; the entry will sit
    // two levels down, in {"servers": [...]}.
    if (jsonNestsDeeperThan(entry, kJsonMaxDepth - 2)) fail(mcpmessage::kInvalidJson);
    // Only a text "server_id" can name a connection to replace.
    const Json* id = jsonread::member(entry, "server_id");
    Json servers = serversOf(connections(), id && id->is_string() ? std::optional<QString>(qs(*id)) : std::nullopt);
    // A replaced connection moves to the end. An entry without "server_id" whose name equals a
    // stored id replaces nothing and is refused as a duplicate by the parse.
    servers.push_back(entry);
    return fromEntries(servers);
}

McpConfiguration McpConfiguration::removing(const QString& id) const {
    return fromEntries(serversOf(connections(), id));
}

McpConfiguration McpConfiguration::importing(const McpConfiguration& other) const {
    // Clashes are looked for first, so the user gets the import sentence and not the general id
    // one from the parse.
    QSet<QString> ids;
    for (const auto& c : connections()) ids.insert(c.id());
    for (const auto& c : other.connections()) {
        if (ids.contains(c.id())) fail(mcpmessage::kImportDuplicate);
    }
    Json servers = serversOf(connections(), std::nullopt);
    for (const auto& c : other.connections()) {
        Json entry = c.payload();
        entry["enabled"] = false;
        entry["disabled"] = true;
        servers.push_back(std::move(entry));
    }
    return fromEntries(servers);
}

// Builds a redactor, and so gathers the secrets, on every call; for many texts keep one
// McpRedactor.
QString McpConfiguration::redact(const QString& text) const { return McpRedactor(*this).redact(text); }

Json McpConfiguration::redactEvent(const Json& event) const { return McpRedactor(*this).redactEvent(event); }

}  // namespace kelto
