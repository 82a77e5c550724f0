/*
 * Builds one finished trace row from the observation in a permission event. The fields are read as
 * trimmed text with defaults, joined into a single detail line, and put into a row whose id
 * decides whether a later event replaces it or adds another. Nothing is stored here; the caller
 * gets the row and passes in the current trace length, which serves as part of the id when the
 * event names no step.
 */
#include "app/conversation/runtime_permission_trace_item.h"

#include <QStringList>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Missing or null keys take the default; any other value its trimmed text form.
QString trimmedText(const Json& map, const char* key, const char* fallback = "") {
    // The fallback covers an absent value, not a blank one: a risk of "  " ends as an empty
    // string, not as "unknown".
    const auto form = jsonread::optTextForm(map, key);
    return form ? text::trimmed(*form) : QString::fromUtf8(fallback);
}

// Strict on purpose of type: the text "true" or the number 1 counts as false. The type test has to
// come before get<bool>(), which needs a boolean.
bool isTrue(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<RuntimeTraceItem> runtimePermissionTraceItemFromEvent(const Json& event, qsizetype traceLength) {
    const Json* observation = jsonread::object(event, "observation");
    if (!observation) return std::nullopt;
    const Json& o = *observation;
    const QString action = trimmedText(o, "action");
    if (action.isEmpty()) return std::nullopt;
    const QString target = trimmedText(o, "target");
    const QString stepId = trimmedText(o, "step_id");
    const QString risk = trimmedText(o, "risk", "unknown");
    const QString dryRun = trimmedText(o, "dry_run_decision", "unknown_review");
    const QString enforcement = trimmedText(o, "enforcement", "shadow_only");

    QStringList effects;
    if (const Json* list = jsonread::array(o, "effects")) {
        for (const Json& e : *list) {
            const QString effect = text::trimmed(jsonTextForm(e));
            if (!effect.isEmpty()) effects << effect;
        }
    }

    QString gate;
    // No decision object leaves the gate text out altogether, while an object without a true
    // "allowed" reads as denied.
    if (const Json* decision = jsonread::object(o, "permissionGateDecision")) {
        gate = isTrue(*decision, "allowed") ? QStringLiteral("PermissionGate allowed")
                                            : QStringLiteral("PermissionGate denied");
    }
    QStringList future;
    if (isTrue(o, "wouldRequireConfirmation")) future << QStringLiteral("future confirmation");
    if (isTrue(o, "wouldBlock")) future << QStringLiteral("future block");

    const QString label = target.isEmpty() ? action : action + QString::fromUtf8(" → ") + target;
    // The label, risk and dry-run parts are present in every detail; the optional parts are
    // appended when they have content, so no empty separators appear.
    QStringList parts{label, QStringLiteral("risk=") + risk, QStringLiteral("dry-run=") + dryRun};
    if (!effects.isEmpty()) parts << QStringLiteral("effects=") + effects.join(QStringLiteral(", "));
    parts << (enforcement == QLatin1String("shadow_only") ? QString::fromUtf8("只记录，不拦截") : enforcement);
    if (!gate.isEmpty()) parts << gate;
    if (!future.isEmpty()) parts << future.join(QStringLiteral(", "));
    const QString detail = parts.join(QString::fromUtf8(" · "));

    // With a step id, later verdicts on that step get the same row id and replace the row on
    // upsert. Without one, length 4, action "write" and no target give "4_write_none".
    const QString suffix = !stepId.isEmpty()
                               ? stepId
                               : QString::number(traceLength) + QLatin1Char('_') + action + QLatin1Char('_') +
                                     (target.isEmpty() ? QStringLiteral("none") : target);
    // The values are matched to the fields by position. The detail is passed twice, as raw and as
    // display text, and the status is "completed" at once because the row records a verdict, not
    // running work.
    return RuntimeTraceItem{QStringLiteral("runtime-permission-shadow-") + suffix,
                            QStringLiteral("permission_shadow"),
                            QStringLiteral("runtime_permission_shadow"),
                            detail,
                            QStringLiteral("completed"),
                            QString::fromUtf8("权限策略影子评估"),
                            detail,
                            QStringLiteral("Policy dry-run ") + action};
}

}  // namespace kelto
