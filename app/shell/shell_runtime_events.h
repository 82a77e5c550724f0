#pragma once

// One event of a conversation's run applied to the shell: the timeline, the
// streamed answer and reasoning, the conversation's runtime view, the
// permission and clarification requests, the file-space recording and the
// turn's recorded results. Each event is one state change (a timeline
// change that is saved later is one more). Events after a stop reach only
// the timeline.

#include <QString>

#include "engine/json.h"

namespace kelto {

class ShellAnswerStream;
class ShellTimelines;
class ShellTurnContext;

class ShellRuntimeEvents {
public:
    ShellRuntimeEvents(ShellTurnContext& context, ShellTimelines& timelines, ShellAnswerStream& answers);
    ShellRuntimeEvents(const ShellRuntimeEvents&) = delete;
    ShellRuntimeEvents& operator=(const ShellRuntimeEvents&) = delete;

    void applyRuntimeEvent(const QString& projectId, const Json& event);

private:
    void applyStream(const QString& projectId, const Json& inner, bool timelineChanged);
    void applyGeneralStream(const QString& projectId, const Json& inner, const QString& innerType,
                            bool timelineChanged);
    void applyPermissionRequest(const QString& projectId, const Json& event);
    void applyClarificationRequest(const QString& projectId, const Json& event);
    void applyContextUsage(const QString& projectId, const Json& usage);
    void applyResult(const QString& projectId, const Json& result);
    void recordEventFiles(const QString& projectId, const Json& event, const QString& workspaceRoot);

    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    ShellAnswerStream& m_answers;
};

}  // namespace kelto
