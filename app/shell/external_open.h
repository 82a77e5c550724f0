#pragma once

#include <QCoroTask>
#include <QString>

#include "engine/file_manager_reveal.h"  // revealLocalPath, shared with the file views

namespace kelto {

// Opens a link in the desktop's browser or mail program. Only http, https and
// mailto addresses are opened (scheme compared without case); anything else
// is ignored, so a stored or received text cannot start another handler.
QCoro::Task<void> openExternalUrl(QString url);
// Opens a file or folder with its default application. `path` is always a
// local path (a relative one is taken from the working folder).
QCoro::Task<void> openLocalPath(QString path);

}  // namespace kelto
