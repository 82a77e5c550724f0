/*
 * Turns skills into JSON objects and back, so that a list of them can be kept as one string.
 * Encoding writes all five fields as they are; decoding checks the type of each field before
 * reading it, skips an entry without a usable name or path, and fills in what else is lacking.
 */
#include "app/ui/composer_skill_json.h"

#include "engine/json_read.h"

namespace kelto {

Json composerSkillToJson(const ComposerSkill& skill) {
    Json tags = Json::array();
    for (const QString& tag : skill.tags) tags.push_back(qStringToJson(tag));
    Json object = Json::object();
    object["name"] = qStringToJson(skill.name);
    object["summary"] = qStringToJson(skill.summary);
    object["path"] = qStringToJson(skill.path);
    object["command"] = qStringToJson(skill.command);
    object["tags"] = std::move(tags);
    return object;
}

QString encodeComposerSkills(const QList<ComposerSkill>& skills) {
    Json list = Json::array();
    for (const ComposerSkill& skill : skills) list.push_back(composerSkillToJson(skill));
    return dumpJsonString(list);
}

QList<ComposerSkill> decodeComposerSkills(const std::optional<QString>& text) {
    // An absent text is read as an empty list; a present one goes to the parser as it is, even
    // when empty.
    const Json decoded = parseJson(text.value_or(QStringLiteral("[]")));
    QList<ComposerSkill> skills;
    if (!decoded.is_array()) return skills;
    for (const Json& entry : decoded) {
        // The cap counts accepted skills, not entries: with 3 malformed entries before 10 good
        // ones, the loop stops at the twelfth entry, holding 8.
        if (skills.size() >= 8) break;
        if (!entry.is_object()) continue;
        const Json* name = jsonread::member(entry, "name");
        const Json* path = jsonread::member(entry, "path");
        if (!name || !name->is_string()) continue;
        // An empty path drops the entry, as it would identify nothing; an empty name passes.
        if (!path || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
        ComposerSkill skill;
        skill.name = jsonToQString(name->get<std::string>());
        skill.path = jsonToQString(path->get<std::string>());
        const Json* summary = jsonread::member(entry, "summary");
        if (summary && summary->is_string()) skill.summary = jsonToQString(summary->get<std::string>());
        const Json* command = jsonread::member(entry, "command");
        // The name stands in for a command that is missing or not text, but an empty text command
        // stays empty.
        skill.command = command && command->is_string() ? jsonToQString(command->get<std::string>()) : skill.name;
        if (const Json* tags = jsonread::member(entry, "tags"); tags && tags->is_array()) {
            for (const Json& tag : *tags) {
                if (tag.is_string()) skill.tags.append(jsonToQString(tag.get<std::string>()));
            }
        }
        skills.append(std::move(skill));
    }
    return skills;
}

}  // namespace kelto
