/*
 * Turns the runtime's "runtime_info" event into a RuntimeInfo value. fromEvent first indexes the
 * catalog snapshot's reasoning levels by deployment, then walks the event's own model list and
 * uses that index for models that bring no levels themselves. A number of the wrong type is thrown
 * as a local exception and ends the whole reading with nothing, while missing fields fall back to
 * defaults or stay unset.
 */
#include "app/runtime/runtime_info.h"

#include <QHash>

#include <cmath>

#include "engine/json_read.h"

namespace kelto {

namespace {

// Private to this reading: truncated throws it and fromEvent catches it, so a call to truncated
// has to stay inside that try block.
struct Unreadable {};

// A number truncated to an integer; none when absent; another type makes the
// whole event unreadable.
std::optional<qint64> truncated(const Json& object, std::string_view key) {
    const Json* v = jsonread::member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) throw Unreadable{};
    if (auto i = jsonread::asInt(*v)) return i;
    // An unsigned value that asInt did not take is capped at the largest qint64 instead of being
    // refused.
    if (v->is_number_unsigned()) return INT64_MAX;
    const double d = std::trunc(v->get<double>());
    // The bounds are -2^63 and 2^63: the lower one fits a qint64 and passes, the upper one does
    // not and is refused, since casting an out-of-range double is undefined. 8191.9 passes as
    // 8191.
    if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) throw Unreadable{};
    return qint64(d);
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) { return jsonread::optBool(object, key); }

}  // namespace

RuntimeNativeAvailability RuntimeNativeAvailability::fromJson(const Json& availability) {
    const Json& browser = jsonread::objectOrEmpty(availability, "browser");
    const Json& desktop = jsonread::objectOrEmpty(availability, "desktop");
    return {optionalBool(browser, "available"), jsonread::optTextForm(browser, "reason"),
            optionalBool(desktop, "available"), optionalBool(desktop, "requires_system_permission"),
            jsonread::optTextForm(desktop, "reason")};
}

RuntimeNativeAvailability RuntimeNativeAvailability::probeFailed() {
    // Availability stays unset, not false, so a failed probe can be told from a tool reported as
    // unavailable.
    return {std::nullopt, QStringLiteral("native_probe_failed"), std::nullopt, std::nullopt,
            QStringLiteral("native_probe_failed")};
}

std::optional<RuntimeInfo> RuntimeInfo::fromEvent(const Json& event) {
    try {
        const Json& snapshot = jsonread::objectOrEmpty(event, "catalog_snapshot");
        const Json& gateway = jsonread::objectOrEmpty(snapshot, "gateway");
        QHash<QString, QStringList> levelsByDeployment;
        if (const Json* models = jsonread::array(gateway, "models")) {
            for (const auto& m : *models) {
                const auto deployment = jsonread::optString(m, "deploymentId");
                // Only deployments with a levels array enter the index; a deployment listed twice
                // keeps its last levels.
                if (deployment && jsonread::array(m, "reasoningLevels"))
                    levelsByDeployment.insert(*deployment, jsonread::stringList(m, "reasoningLevels"));
            }
        }
        RuntimeInfo info;
        info.model = jsonread::textForm(event, "model");
        if (const Json* models = jsonread::array(event, "models")) {
            for (const auto& m : *models) {
                if (!m.is_object()) continue;
                RuntimeModelChoice choice;
                choice.value = jsonread::textForm(m, "value");
                choice.label = jsonread::textForm(m, "label");
                choice.id = jsonread::textForm(m, "id");
                choice.contextWindow = truncated(m, "contextWindow");
                // The model's own array wins over the catalog's.
                if (jsonread::array(m, "reasoningLevels")) {
                    choice.reasoningLevels = jsonread::stringList(m, "reasoningLevels");
                } else {
                    const Json* deployment = jsonread::member(m, "deploymentId");
                    // Without a deploymentId the model's value serves as the key. If the index has
                    // no such key either, the levels stay unset, which differs from an empty list.
                    const QString key = deployment && !deployment->is_null() ? jsonTextForm(*deployment) : choice.value;
                    if (auto it = levelsByDeployment.constFind(key); it != levelsByDeployment.cend())
                        choice.reasoningLevels = *it;
                }
                // "auto" counts as available whatever its flag says.
                choice.available = jsonread::boolean(m, "available", false) || choice.value == QLatin1String("auto");
                // The skip comes after the context window was read, so a wrongly typed number
                // still rejects the event even in an entry without a value.
                if (choice.value.isEmpty()) continue;
                info.models << choice;
            }
        }
        info.nativeAvailability =
            RuntimeNativeAvailability::fromJson(jsonread::objectOrEmpty(event, "native_availability"));
        info.catalogAvailable = jsonread::boolean(event, "catalog_available", false);
        info.defaultModel = jsonread::optTextForm(gateway, "defaultModel");
        info.allowedReasoningLevels =
            jsonread::stringList(jsonread::objectOrEmpty(gateway, "autoPolicy"), "allowedReasoningLevels");
        info.visionAvailable = jsonread::boolean(event, "vision_available", false);
        // 16000 stands in for an absent or null window only.
        info.contextWindow = truncated(event, "context_window").value_or(16000);
        return info;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace kelto
