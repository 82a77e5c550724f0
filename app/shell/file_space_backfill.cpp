/*
 * Replays stored conversations into the file space in two stages: a worker flattens the state into
 * a list of steps, then the steps are handed over one by one. A step with a null event records an
 * attached file by its path; any other step carries an event rebuilt from a timeline entry. Files
 * named several times give several steps, since nothing is merged here.
 */
#include "app/shell/file_space_backfill.h"

#include <exception>

#include "app/runtime/execution_timeline.h"
#include "app/shell/conversation_conversions.h"
#include "engine/worker.h"

namespace kelto {

namespace {

const char* const kAttachmentLabel = "添加过的附件";

}  // namespace

QList<SpaceBackfillStep> spaceBackfillSteps(const LocalSessionState& state) {
    QList<SpaceBackfillStep> steps;
    for (const LocalProjectSession& project : state.projects) {
        if (state.deletedProjectIds.contains(project.id)) continue;
        // The project's own folder wins over the state's; with neither, the root is empty.
        const QString root = project.workspaceRoot.value_or(state.workspaceRoot.value_or(QString()));
        for (const LocalAttachment& attachment : project.recentAttachments) {
            // An attachment without a time of its own takes the project's last update.
            steps.append({attachment.path, Json(), root, project.id,
                          attachment.addedAt ? attachment.addedAt : project.updatedAt});
        }
        for (const LocalChatMessage& message : project.messages) {
            for (const AttachmentItem& item :
                 attachmentsFromMetadata(message.metadataValue(QStringLiteral("attachments")))) {
                steps.append({item.path, Json(), root, project.id, message.createdAt});
            }
            // Attachments are collected before this test, so they count for messages of any kind;
            // a message without a kind is skipped here.
            if (message.metadataValue(QStringLiteral("kind")) != QLatin1String("pipeline")) continue;
            std::optional<ExecutionTimeline> timeline;
            try {
                timeline = ExecutionTimeline::decode(message.text);
            } catch (const std::exception&) {
                continue;  // an unreadable timeline names no files
            }
            if (!timeline) continue;
            for (const ExecutionEntry& entry : timeline->entries()) {
                if (entry.kind != QLatin1String("action") || entry.status != QLatin1String("completed")) continue;
                // Shapes the entry as a successful step result, which is why unfinished entries
                // and other kinds are left out above.
                Json event = Json::object();
                event["type"] = "step_result";
                event["status"] = "success";
                event["action"] = qStringToJson(entry.operation);
                event["target"] = qStringToJson(entry.target);
                // The entry's own fields (its params and result) win.
                if (entry.evidence.is_object()) {
                    // Runs after the defaults so that it can replace them: evidence with its own
                    // "target" overrides the entry's target.
                    for (const auto& [key, value] : entry.evidence.items()) event[key] = value;
                }
                // The entry's time is in milliseconds: 1500 becomes 1500000 microseconds.
                steps.append(
                    {QString(), std::move(event), root, project.id, DateTime::fromEpochMicros(entry.at * 1000)});
            }
        }
    }
    return steps;
}

QCoro::Task<void> backfillFileSpace(std::shared_ptr<SpaceSyncPort> sync, LocalSessionState state) {
    if (!sync) co_return;
    // The state is moved into the worker's function and must not be read here afterwards.
    auto collecting = runOnWorker([state = std::move(state)] { return spaceBackfillSteps(state); });
    const QList<SpaceBackfillStep> steps = co_await collecting;
    for (const SpaceBackfillStep& step : steps) {
        // Null is what marks a file step, so a rebuilt event has to start as an object.
        if (step.event.is_null()) {
            QCoro::Task<void> recording = sync->record(step.path, QString::fromUtf8(kAttachmentLabel),
                                                       step.workspaceRoot, step.projectId, step.at);
            co_await recording;
        } else {
            QCoro::Task<void> accepting = sync->acceptEvent(step.event, step.workspaceRoot, step.projectId, step.at);
            co_await accepting;
        }
    }
}

}  // namespace kelto
