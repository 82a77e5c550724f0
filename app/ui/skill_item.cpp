/*
 * Chooses an icon and a label for a skill and builds the shell's list entry from a local record.
 * The icon choice goes from exact to loose: an identifier table, a display name table, a type
 * table, then words found in the tags and display name, and last the generic glyph. keltoSkillIcon
 * and iconForLocalSkill share one function for the exact steps, which returns nothing on a miss so
 * that each caller picks its own fallback. The code point list at the end repeats these sources
 * and must grow with them.
 */
#include "app/ui/skill_item.h"

#include "app/ui/string_table.h"

#include <QHash>

namespace kelto {

namespace {

// Keys must be written trimmed, in lower case and with hyphens, because the lookup brings the
// identifier to that form first; a key with an underscore would never match.
const QHash<QString, char32_t>& keyTable() {
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("kelto-design"), 0xE1DD},
        {QStringLiteral("kelto-documents"), 0xE0CC},
        {QStringLiteral("kelto-presentations"), 0xE4AE},
        {QStringLiteral("wendrix-modern-ppt"), 0xE4AE},
        {QStringLiteral("kelto-spreadsheets"), 0xE17D},
        {QStringLiteral("kelto-web-builder"), 0xE12C},
        {QStringLiteral("kelto-research"), 0xE5C5},
        {QStringLiteral("web-research"), 0xE5C5},
        {QStringLiteral("kelto-code-review"), 0xE45E},
        {QStringLiteral("kelto-data-analysis"), 0xE60C},
        {QStringLiteral("data-analyst"), 0xE60C},
        {QStringLiteral("kelto-plugin-studio"), 0xE4FA},
        {QStringLiteral("code-assistant"), 0xE206},
        {QStringLiteral("debugger"), 0xE20C},
        {QStringLiteral("devops"), 0xE286},
        {QStringLiteral("git"), 0xE0E2},
        {QStringLiteral("office"), 0xE0CF},
        {QStringLiteral("project-inspection"), 0xE219},
    };
    return table;
}

// Here only trimming and lower case are applied before the lookup, so spaces and hyphens inside a
// name must match the key exactly.
const QHash<QString, char32_t>& nameTable() {
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("kelto design"), 0xE1DD}, {QStringLiteral("文档与表格"), 0xE0CF},
        {QStringLiteral("现代演示文稿"), 0xE4AE}, {QStringLiteral("数据分析"), 0xE60C},
        {QStringLiteral("联网研究"), 0xE5C5},     {QStringLiteral("资料研究"), 0xE5C5},
        {QStringLiteral("代码协作"), 0xE206},     {QStringLiteral("调试诊断"), 0xE20C},
        {QStringLiteral("交付与部署"), 0xE286},   {QStringLiteral("版本管理"), 0xE0E2},
        {QStringLiteral("项目检查"), 0xE219},
    };
    return table;
}

const QHash<QString, char32_t>& typeTable() {
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("development"), 0xE093}, {QStringLiteral("project"), 0xE125},
        {QStringLiteral("documents"), 0xE0CC},   {QStringLiteral("data"), 0xE2A5},
        {QStringLiteral("research"), 0xE0E8},
    };
    return table;
}

}  // namespace

std::optional<IconGlyph> knownKeltoSkillIcon(const QString& id, const QString& name) {
    // For example " Kelto_Design " becomes "kelto-design" and gives 0xE1DD, whatever the name
    // says; the name is tried only when this misses.
    const QString key = id.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (auto it = keyTable().constFind(key); it != keyTable().cend()) return IconGlyph::lucide(*it);
    if (auto it = nameTable().constFind(name.trimmed().toLower()); it != nameTable().cend())
        return IconGlyph::lucide(*it);
    return std::nullopt;
}

IconGlyph keltoSkillIcon(const QString& id, const QString& name) {
    return knownKeltoSkillIcon(id, name).value_or(IconGlyph::lucide(kGenericSkillCodePoint));
}

IconGlyph iconForLocalSkill(const QStringList& tags, const QString& displayName, const QString& type,
                            const QString& name) {
    // The skill's name serves as the identifier here, and the display name as the name.
    if (auto known = knownKeltoSkillIcon(name, displayName)) return *known;
    if (auto it = typeTable().constFind(type.toLower()); it != typeTable().cend()) return IconGlyph::lucide(*it);
    // Substrings count, and the first test that matches wins: the tags "github" and "pdf" give
    // 0xE0CC, since the document test comes before the one for github.
    const QString text = (tags.join(QLatin1Char(' ')) + QLatin1Char(' ') + displayName).toLower();
    auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    if (has("browser") || has("chrome")) return IconGlyph::lucide(0xE0E8);
    if (has("doc") || has("pdf")) return IconGlyph::lucide(0xE0CC);
    if (has("design") || has("figma")) return IconGlyph::lucide(0xE131);
    if (has("github")) return IconGlyph::lucide(0xE093);
    if (has("mcp") || has("tool")) return IconGlyph::lucide(0xE125);
    return IconGlyph::lucide(kGenericSkillCodePoint);
}

QString skillTypeLabel(const QString& type) {
    const QString t = type.toLower();
    const bool en = S::isEn();
    if (t == QLatin1String("development")) return en ? QStringLiteral("Development") : QStringLiteral("开发");
    if (t == QLatin1String("project")) return en ? QStringLiteral("Project") : QStringLiteral("项目");
    if (t == QLatin1String("documents")) return en ? QStringLiteral("Documents") : QStringLiteral("文档");
    if (t == QLatin1String("data")) return en ? QStringLiteral("Data") : QStringLiteral("数据");
    if (t == QLatin1String("research")) return en ? QStringLiteral("Research") : QStringLiteral("研究");
    return en ? QStringLiteral("General") : QStringLiteral("通用");
}

SkillItem skillItemFromLocalRecord(const LocalSkillRecord& record) {
    SkillItem item;
    item.name = record.displayName;
    item.summary = record.description;
    item.tags = record.tags;
    item.icon = iconForLocalSkill(record.tags, record.displayName, record.type, record.name);
    item.typeLabel = skillTypeLabel(record.type);
    item.path = record.path;
    item.command = record.name;
    item.author = record.author;
    item.origin = record.origin;
    item.installed = true;
    return item;
}

QList<char32_t> skillIconCodePoints() {
    // The literals are the generic glyph and the word matches of iconForLocalSkill, which sit in
    // no table, so a new one there must be added here too. Shared glyphs appear more than once,
    // such as 0xE4AE.
    QList<char32_t> all{kGenericSkillCodePoint, 0xE0E8, 0xE0CC, 0xE131, 0xE093, 0xE125};
    for (char32_t cp : keyTable()) all.append(cp);
    for (char32_t cp : nameTable()) all.append(cp);
    for (char32_t cp : typeTable()) all.append(cp);
    return all;
}

}  // namespace kelto
