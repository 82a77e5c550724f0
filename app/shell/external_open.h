#pragma once

#include <QCoroTask>
#include <QString>

namespace kelto {

// Opens a link in the desktop's browser or mail program. Only http, https and
// mailto addresses are opened (scheme compared without case); anything else
// is ignored, so a stored or received text cannot start another handler.
QCoro::Task<void> openExternalUrl(QString url);
// Opens a file or folder with its default application. `path` is always a
// local path (a relative one is taken from the working folder).
QCoro::Task<void> openLocalPath(QString path);
// Shows the item in the file manager, or opens its folder when the file
// manager cannot be asked.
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

}  // namespace kelto
