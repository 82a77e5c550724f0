/*
 * Reads image-generation entries of a run and derives what the answer shows from their status and
 * JSON evidence. imageResults does the filtering; slotsFor does not repeat it and makes slots for
 * whatever list it is given. The functions keep no state between calls, and a missing or mistyped
 * result field drops that part instead of failing.
 */
#include "app/conversation/chat_image_results.h"

#include <QSet>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto::chatimages {

namespace {

const QString kImageGeneration = QStringLiteral("image_generation");

const Json* resultOf(const ExecutionEntry& entry) { return jsonread::object(entry.evidence, "result"); }

bool isObject(const Json* value) { return value && value->is_object(); }

}  // namespace

// The first key present wins, even when its text is blank, so the later ones are not consulted. "
// Edit-Image " becomes "edit_image". A params object with none of the keys gives an empty string,
// which isImageGenerateAction still counts as a generation because it excludes only "usage".
QString imageGenOp(const ExecutionEntry& entry) {
    const Json* params = jsonread::member(entry.evidence, "params");
    if (!params || !params->is_object()) return QStringLiteral("generate");
    QString op;
    for (const char* key : {"operation", "op", "action"}) {
        if (jsonread::present(*params, key)) {
            op = jsonread::textForm(*params, key);
            break;
        }
    }
    return text::trimmed(op).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool isImageGenerateAction(const ExecutionEntry& entry) {
    return entry.operation == kImageGeneration && imageGenOp(entry) != QLatin1String("usage");
}

QList<ExecutionEntry> imageResults(const QList<ExecutionEntry>& entries, bool permissionPending) {
    QList<ExecutionEntry> out;
    for (const ExecutionEntry& e : entries) {
        if (e.operation != kImageGeneration) continue;
        const bool running = e.status == QLatin1String("running") && !permissionPending && isImageGenerateAction(e);
        // The two finished cases overlap but differ at the edges: a finished "usage" query is kept
        // only if it has a result object, while a finished generation is kept even without one, so
        // that a failure still shows.
        const bool finishedWithResult = !e.active() && isObject(resultOf(e));
        const bool finishedAction = !e.active() && isImageGenerateAction(e);
        if (running || finishedWithResult || finishedAction) out.append(e);
    }
    return out;
}

QStringList generatedImagePaths(const ExecutionTimeline* timeline) {
    QStringList out;
    if (!timeline) return out;
    QSet<QString> seen;
    const QList<ExecutionEntry> entries(timeline->entries().begin(), timeline->entries().end());
    for (const ExecutionEntry& e : imageResults(entries)) {
        if (e.status != QLatin1String("completed")) continue;
        const Json* result = resultOf(e);
        if (!isObject(result)) continue;
        const Json* image = jsonread::object(*result, "generated_image");
        if (!isObject(image)) continue;
        const Json* path = jsonread::member(*image, "path");
        if (!path || !path->is_string()) continue;
        const QString p = jsonread::string(*image, "path");
        // The set spans the whole run, so a path reported by two requests stays at its first
        // position.
        if (p.isEmpty() || seen.contains(p)) continue;
        seen.insert(p);
        out.append(p);
    }
    return out;
}

quint32 slotSeed(const QString& entryId) {
    // Masked once more so an empty id gives a 31-bit seed too.
    quint32 hash = 2166136261u & 0x7FFFFFFFu;
    for (const QChar unit : entryId) {
        // Mixes in a whole UTF-16 unit at a time, not bytes, and masks after each multiplication.
        // Changing either gives existing ids different seeds.
        hash ^= unit.unicode();
        hash = (hash * 16777619u) & 0x7FFFFFFFu;
    }
    // An empty id skips the loop and yields 18652613, which is 2166136261 − 2147483648. The
    // fallback replaces only a hash that lands exactly on 0.
    return hash == 0 ? 20261123u : hash;
}

// The last entry with a complete quota wins; one with any figure missing leaves the earlier line
// standing. For plan "P" with 12 of 50 and 3 of 5 left, the English line is "P · 12/50 this period
// · 3/5 today".
std::optional<QString> allowanceLine(const QList<ExecutionEntry>& entries, bool english) {
    bool finished = false;
    std::optional<QString> line;
    for (const ExecutionEntry& e : entries) {
        if (e.operation != kImageGeneration || e.active()) continue;
        // Set before the result is looked at, so a finished request without usable figures leads
        // to the "unavailable" text rather than to no line.
        finished = true;
        const Json* result = resultOf(e);
        if (!isObject(result)) continue;
        const Json* quota = jsonread::object(*result, "image_quota");
        if (!isObject(quota)) continue;
        const auto plan = jsonread::optString(*quota, "plan_id");
        const Json* monthly = jsonread::object(*quota, "monthly");
        const Json* daily = jsonread::object(*quota, "daily");
        if (!plan || !isObject(monthly) || !isObject(daily)) continue;
        const auto mr = jsonread::optInt(*monthly, "remaining"), ml = jsonread::optInt(*monthly, "limit");
        const auto dr = jsonread::optInt(*daily, "remaining"), dl = jsonread::optInt(*daily, "limit");
        if (!mr || !ml || !dr || !dl) continue;
        const QString name = *plan == QLatin1String("Arvel") ? QString::fromUtf8("Árvel") : *plan;
        if (english) {
            line = QStringLiteral("%1 · %2/%3 this period · %4/%5 today").arg(name).arg(*mr).arg(*ml).arg(*dr).arg(*dl);
        } else {
            line = QString::fromUtf8("%1 · 本期剩余 %2/%3 张 · 今日剩余 %4/%5 张")
                       .arg(name)
                       .arg(*mr)
                       .arg(*ml)
                       .arg(*dr)
                       .arg(*dl);
        }
    }
    if (line) return line;
    if (!finished) return std::nullopt;
    return english ? QStringLiteral("Image allowance temporarily unavailable")
                   : QString::fromUtf8("暂时未能更新生图额度");
}

QList<Slot> slotsFor(const QList<ExecutionEntry>& shown, const ImageResolver& resolve) {
    QList<Slot> out;
    QSet<QString> seen;
    for (const ExecutionEntry& e : shown) {
        Slot slot;
        slot.entryId = e.id;
        // Prefers the start time recorded in the evidence; the entry's own time stands in when
        // there is none.
        slot.startedAtMs = jsonread::optInt(e.evidence, "execution_started_at").value_or(e.at);
        slot.running = e.status == QLatin1String("running");
        slot.stopping = e.status == QLatin1String("stopping");
        // An active request gets a bare slot: its message, failure flag and paths are not read
        // until it has finished.
        if (e.active()) {
            out.append(slot);
            continue;
        }
        slot.message = text::trimmed(e.title);
        slot.failed = e.status != QLatin1String("completed");
        QStringList candidates;
        if (const Json* result = resultOf(e); isObject(result)) {
            if (const Json* image = jsonread::object(*result, "generated_image"); isObject(image))
                candidates.append(jsonread::string(*image, "path"));
            // Artifacts come after the generated image, so when both name the same path the
            // artifact is the one skipped as a duplicate.
            candidates.append(jsonread::stringList(*result, "artifacts"));
        }
        bool any = false;
        for (const QString& path : candidates) {
            if (path.isEmpty() || seen.contains(path)) continue;
            // Marked before resolving, so a path that resolves to no file is not tried again for a
            // later entry either. Without a resolver no path yields an image.
            seen.insert(path);
            const std::optional<QString> file = resolve ? resolve(path) : std::nullopt;
            if (!file) continue;
            Slot image = slot;
            image.imagePath = *file;
            // A file that was found counts as success for its slot, even when the request's status
            // is not "completed".
            image.failed = false;
            out.append(image);
            any = true;
        }
        // Also reached when earlier entries already took all of this request's paths. The slot
        // then has no image, and `failed` still follows the status.
        if (!any) out.append(slot);
    }
    return out;
}

}  // namespace kelto::chatimages
