#pragma once

// Showing a file in the desktop's file manager, shared by the shell and the
// file views of the project and the file space.

#include <QCoroTask>
#include <QString>

namespace kelto {

// Shows the item in the file manager, or opens its folder when the file
// manager cannot be asked. `path` is a local path (a relative one is taken
// from the working folder).
QCoro::Task<void> revealLocalPath(QString path);

// How revealLocalPath reaches the file manager; tests replace it.
class FileManagerReveal {
public:
    virtual ~FileManagerReveal();
    // Asks the file manager to show `uri`; false when none answered.
    virtual QCoro::Task<bool> showItem(QString uri) = 0;

    static FileManagerReveal& current();
    static void setCurrent(FileManagerReveal* reveal);
};

// A local path as the file URL the desktop's opener is handed: a text such as
// "smb://…" or "--help" is then a name of a file, never another scheme or an
// option.
QString localFileUrl(const QString& absolutePath);

}  // namespace kelto
