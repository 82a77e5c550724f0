/*
 * Reads the app's preferences from JSON and writes them back. Reading is lenient: each field has
 * its own fallback in a default-built AppPreferences, so one unusable value does not spoil the
 * rest. Enums travel as names from tables indexed by their numeric value. The reasoning level also
 * carries a version mark, which decides whether a stored "off" or "medium" is migrated or taken
 * literally.
 */
#include "app/accounts/app_preferences.h"

#include <QLocale>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The position of a name is the numeric value of its enumerator, used both for reading and
// writing. Order here must follow the enum's declaration; inserting a name in only one place would
// shift the meaning of those after it.
constexpr std::array<const char*, 10> kThemes = {"light",  "dark",  "mist", "graphite", "forest",
                                                 "custom", "ocean", "clay", "moss",     "midnight"};
constexpr std::array<const char*, 8> kReasoningLevels = {"auto", "off",   "low", "medium",
                                                         "high", "xhigh", "max", "ultra"};

// Names compare exactly, untrimmed; absent, null or blank text gives the default.
template <typename E, std::size_t N>
E readEnum(const Json& object, std::string_view key, const std::array<const char*, N>& names, E fallback) {
    const Json* v = jsonread::member(object, key);
    if (!v || v->is_null()) return fallback;
    const QString textForm = jsonTextForm(*v);
    if (text::isBlank(textForm)) return fallback;
    // The matching index becomes the enum value: "mist" is found at index 2 of kThemes and gives
    // E(2). An unknown name, perhaps from a file with newer values, ends in the fallback.
    for (std::size_t i = 0; i < N; ++i) {
        if (textForm == QLatin1String(names[i])) return E(i);
    }
    return fallback;
}

// Takes a JSON boolean as it is and otherwise compares the value's text, trimmed and lower-cased,
// so " Yes " reads as true. Text outside the two lists gives the fallback, not false.
bool readBool(const Json& object, std::string_view key, bool fallback) {
    const Json* v = jsonread::member(object, key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    const QString t = text::trimmed(jsonTextForm(*v)).toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) return false;
    return fallback;
}

double readDouble(const Json& object, std::string_view key, double fallback) {
    const Json* v = jsonread::member(object, key);
    if (!v) return fallback;
    if (auto d = jsonread::asDouble(*v)) return *d;
    if (v->is_string()) {
        bool ok = false;
        const double d = text::trimmed(jsonTextForm(*v)).toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return fallback;
}

// A JSON integer, or text holding a decimal integer; 45.0 is not one.
qint64 readInteger(const Json& object, std::string_view key, qint64 fallback) {
    const Json* v = jsonread::member(object, key);
    if (!v) return fallback;
    if (auto i = jsonread::asInt(*v)) return *i;
    if (v->is_string()) {
        bool ok = false;
        // Base 10 is fixed, so "0x10" is refused, as are "45.5" and numbers too large for 64 bits;
        // ok is then false and the fallback is used. Text such as " 45 " gives 45.
        const qint64 i = text::trimmed(jsonTextForm(*v)).toLongLong(&ok, 10);
        if (ok) return i;
    }
    return fallback;
}

Json enumJson(const QString& name) { return name.toStdString(); }

}  // namespace

// Indexes the table without a bounds check, so the value must be a declared enumerator with a name
// in the table.
QString enumName(AppInterfaceTheme v) { return QLatin1String(kThemes[std::size_t(v)]); }
QString enumName(AppReasoningLevel v) { return QLatin1String(kReasoningLevels[std::size_t(v)]); }

AppPreferences AppPreferences::fromJson(const Json& o) {
    // Holds the defaults from the member initialisers, which keeps them in one place; each read
    // below passes the matching field as its fallback.
    const AppPreferences d;
    AppPreferences p;
    p.interfaceTheme = readEnum(o, "interfaceTheme", kThemes, d.interfaceTheme);
    p.permissionMode = readEnum(o, "permissionMode", kPermissionModeNames, d.permissionMode);
    p.terminalEnabled = readBool(o, "terminalEnabled", d.terminalEnabled);
    p.notificationsEnabled = readBool(o, "notificationsEnabled", d.notificationsEnabled);
    p.contextMemoryEnhancementEnabled =
        readBool(o, "contextMemoryEnhancementEnabled", d.contextMemoryEnhancementEnabled);
    p.topicMemoryPromptEnabled = readBool(o, "topicMemoryPromptEnabled", d.topicMemoryPromptEnabled);
    p.topicMemoryEpisodePromptEnabled =
        readBool(o, "topicMemoryEpisodePromptEnabled", d.topicMemoryEpisodePromptEnabled);
    p.topicMemoryRawTurnPromptEnabled =
        readBool(o, "topicMemoryRawTurnPromptEnabled", d.topicMemoryRawTurnPromptEnabled);
    p.selectedModel = jsonread::optText(o, "selectedModel").value_or(d.selectedModel);
    p.defaultOpenTarget = jsonread::optText(o, "defaultOpenTarget").value_or(d.defaultOpenTarget);
    p.appLanguage = jsonread::optText(o, "appLanguage").value_or(d.appLanguage);
    p.translucentSidebar = readBool(o, "translucentSidebar", d.translucentSidebar);
    // Widths and contrasts are taken as stored: the readers check that they are numbers, not that
    // they lie in a range.
    p.sidebarWidth = readDouble(o, "sidebarWidth", d.sidebarWidth);
    p.inspectorWidth = readDouble(o, "inspectorWidth", d.inspectorWidth);
    p.lightContrast = readInteger(o, "lightContrast", d.lightContrast);
    p.darkContrast = readInteger(o, "darkContrast", d.darkContrast);
    p.sidePanelCollapsed = readBool(o, "sidePanelCollapsed", d.sidePanelCollapsed);
    p.sidebarCollapsed = readBool(o, "sidebarCollapsed", d.sidebarCollapsed);
    p.useWorkbenchUi = readBool(o, "useWorkbenchUi", d.useWorkbenchUi);

    // Files from before the version mark stored "off" and "medium" for what is
    // now "low"; they migrate once.
    const Json* level = jsonread::member(o, "reasoningLevel");
    // Only the number 2, which toJson writes, counts as versioned; a missing mark does not.
    const bool versioned = jsonread::optInt(o, "reasoningLevelVersion") == 2;
    // Without the mark, "medium" loads as low. The next save writes "low" with version 2, and if
    // the user then picks medium, that is saved with the mark and stays medium. The match is
    // exact, and other unversioned names such as "high" go through readEnum unchanged.
    if (level && level->is_string() && !versioned &&
        (level->get_ref<const std::string&>() == "off" || level->get_ref<const std::string&>() == "medium")) {
        p.reasoningLevel = AppReasoningLevel::low;
    } else {
        p.reasoningLevel = readEnum(o, "reasoningLevel", kReasoningLevels, d.reasoningLevel);
    }
    p.agentExecutionMode = readEnum(o, "agentExecutionMode", kAgentExecutionModeNames, d.agentExecutionMode);
    p.sendWhileRunningInterrupts = readBool(o, "sendWhileRunningInterrupts", d.sendWhileRunningInterrupts);
    return p;
}

// The keys must match those in fromJson letter for letter; a mismatch raises no error, the setting
// just returns to its default at the next load.
Json AppPreferences::toJson() const {
    Json o = Json::object();
    o["interfaceTheme"] = enumJson(enumName(interfaceTheme));
    // The name written here has to appear in kPermissionModeNames, the table fromJson searches, or
    // the mode would be lost on reading. The same holds for agentExecutionMode and its table.
    o["permissionMode"] = enumJson(enumName(permissionMode));
    o["terminalEnabled"] = terminalEnabled;
    o["notificationsEnabled"] = notificationsEnabled;
    o["contextMemoryEnhancementEnabled"] = contextMemoryEnhancementEnabled;
    o["topicMemoryPromptEnabled"] = topicMemoryPromptEnabled;
    o["topicMemoryEpisodePromptEnabled"] = topicMemoryEpisodePromptEnabled;
    o["topicMemoryRawTurnPromptEnabled"] = topicMemoryRawTurnPromptEnabled;
    o["selectedModel"] = selectedModel.toStdString();
    o["defaultOpenTarget"] = defaultOpenTarget.toStdString();
    o["appLanguage"] = appLanguage.toStdString();
    o["translucentSidebar"] = translucentSidebar;
    o["sidebarWidth"] = sidebarWidth;
    o["inspectorWidth"] = inspectorWidth;
    o["lightContrast"] = lightContrast;
    o["darkContrast"] = darkContrast;
    o["sidePanelCollapsed"] = sidePanelCollapsed;
    o["sidebarCollapsed"] = sidebarCollapsed;
    o["useWorkbenchUi"] = useWorkbenchUi;
    o["reasoningLevel"] = enumJson(enumName(reasoningLevel));
    // Must be written together with the level: without it, a saved "off" or "medium" would be
    // turned into low at the next load. The number has to equal the one fromJson tests.
    o["reasoningLevelVersion"] = 2;
    o["agentExecutionMode"] = enumJson(enumName(agentExecutionMode));
    o["sendWhileRunningInterrupts"] = sendWhileRunningInterrupts;
    return o;
}

}  // namespace kelto
