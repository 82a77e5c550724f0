/*
 * Checks the form of each post coming over the web channel and hands its three texts to the
 * callback; malformed posts are dropped without an answer.
 */
#include "runner/kuv_channel_object.h"

#include "engine/json.h"

namespace kelto {

KuvChannelObject::KuvChannelObject(OnPost onPost, QObject* parent) : QObject(parent), m_onPost(std::move(onPost)) {}

KuvChannelObject::~KuvChannelObject() = default;

void KuvChannelObject::post(const QString& message) {
    Json parts;
    try {
        parts = parseJson(message);
    } catch (const JsonFormatError&) {
        return;
    }
    if (!parts.is_array() || parts.size() != 3) return;
    for (const auto& part : parts) {
        if (!part.is_string()) return;
    }
    // The body stays unparsed: ["h","7","{}"] calls back with h, 7 and the two bytes {}.
    m_onPost(jsonToQString(parts[0].get<std::string>()), jsonToQString(parts[1].get<std::string>()),
             QByteArray::fromStdString(parts[2].get<std::string>()));
}

}  // namespace kelto
