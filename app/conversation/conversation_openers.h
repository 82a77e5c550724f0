#pragma once

// What the conversation view asks of the shell to leave the view: open a
// link of an answer, open a file or folder, reveal a file in the file
// manager. The shell implements it; the view never opens anything itself.

#include <QString>

namespace kelto {

class ConversationOpeners {
public:
    virtual ~ConversationOpeners() = default;
    virtual void openLink(const QString& link) = 0;
    virtual void openPath(const QString& path) = 0;
    virtual void reveal(const QString& path) = 0;
};

}  // namespace kelto
