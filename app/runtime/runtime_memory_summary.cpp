/*
 * Reads a "memory_summary" event into counts, recent entries and context usage.
 * RuntimeMemorySummary::fromEvent checks the type and hands the context object to
 * RuntimeContextUsage::fromJson, which reads the token counts first because contextUsagePercent
 * prefers them to the reported percentage.
 */
#include "app/runtime/runtime_memory_summary.h"

#include <algorithm>
#include <cmath>

#include "engine/json_read.h"
#include "engine/json_lenient.h"
#include "engine/text.h"

namespace kelto {

namespace {

qint64 intOfFirst(const Json& object, std::string_view key, std::string_view fallbackKey) {
    const Json* v = jsonread::member(object, key);
    // The fallback key is read only when the first is absent or null; a first value that is
    // present but unreadable gives 0.
    if (!v || v->is_null()) return jsonread::lenientInt(object, fallbackKey);
    return jsonread::asLenientInt(*v).value_or(0);
}

}  // namespace

double contextUsagePercent(const Json& context, qint64 estimatedTokens, qint64 windowTokens) {
    // 30,000 of 120,000 tokens gives 0.25; an estimate above the window is held at 1.
    if (estimatedTokens > 0 && windowTokens > 0)
        return std::clamp(double(estimatedTokens) / double(windowTokens), 0.0, 1.0);
    double value = 0;
    if (const Json* p = jsonread::member(context, "percent")) {
        if (p->is_number()) {
            value = p->get<double>();
        } else if (!p->is_null()) {
            bool ok = false;
            // The percentage may also come as text, so " 42 " is read like the number 42.
            const double parsed = text::trimmed(jsonTextForm(*p)).toDouble(&ok);
            value = ok ? parsed : 0;
        }
    }
    // This has to precede the clamp, which would let a NaN through.
    if (!std::isfinite(value)) return 0;
    // 42 becomes 0.42 and 250 becomes 2.5, then 1 by the clamp. Exactly 1 means full, not one
    // percent.
    if (value > 1) value /= 100;
    return std::clamp(value, 0.0, 1.0);
}

RuntimeContextUsage RuntimeContextUsage::fromJson(const Json& context) {
    RuntimeContextUsage usage;
    usage.windowTokens = intOfFirst(context, "window_tokens", "maxContextTokens");
    usage.estimatedTokens = intOfFirst(context, "estimated_tokens", "total");
    usage.fraction = contextUsagePercent(context, usage.estimatedTokens, usage.windowTokens);
    for (const auto& [key, value] : jsonread::objectOrEmpty(context, "layers").items())
        usage.layers.insert(jsonToQString(key), jsonread::asLenientInt(value).value_or(0));
    return usage;
}

std::optional<RuntimeMemorySummary> RuntimeMemorySummary::fromEvent(const Json& event) {
    if (jsonread::string(event, "type") != QLatin1String("memory_summary")) return std::nullopt;
    RuntimeMemorySummary summary;
    summary.total = jsonread::lenientInt(jsonread::objectOrEmpty(event, "stats"), "total");
    summary.sessionTotal = jsonread::lenientInt(jsonread::objectOrEmpty(event, "session"), "total");
    if (const Json* recent = jsonread::array(event, "recent")) {
        for (const auto& item : *recent) {
            if (!item.is_object()) continue;
            RuntimeMemoryEntry entry{jsonread::textForm(item, "id"),
                                     jsonread::optTextForm(item, "label").value_or(QStringLiteral("memory")),
                                     jsonread::textForm(item, "value")};
            // Entries without an id are left out, so recent may be shorter than the event's list.
            if (entry.id.isEmpty()) continue;
            summary.recent << entry;
        }
    }
    summary.context = RuntimeContextUsage::fromJson(jsonread::objectOrEmpty(event, "context"));
    return summary;
}

}  // namespace kelto
