#pragma once

// What the conversation operations reach of the file space: its recent
// files, and the open document of the desk whose own sidebar the sidebar
// button toggles while the file space is shown.

#include <QString>

namespace kelto {

class ConversationSpacePort {
public:
    virtual ~ConversationSpacePort() = default;

    // Records `path` among the recent files of the conversation.
    virtual void rememberSpaceFile(const QString& projectId, const QString& path, const QString& reason) = 0;
    virtual bool hasActiveDocument() const = 0;
    virtual void toggleSidebarInDocument() = 0;
};

}  // namespace kelto
