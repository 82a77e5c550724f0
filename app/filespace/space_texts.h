#pragma once

// The words, labels and icons the file-space views show for catalogue data,
// Chinese unless the interface language is English, and the two hand-overs
// of a file to the desktop.

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

#include "app/filespace/space_item.h"
#include "app/ui/icon_glyph.h"
#include "engine/date_time.h"

namespace kelto {

enum class SpaceSourceFilter { any, mine, task, attachment, project };
enum class SpaceTimeGroup { today, yesterday, week, month, earlier };

QString spaceSourceLabel(const QString& label);
QString spaceMainSource(const SpaceItem& item);
bool spaceMatchesSource(const SpaceItem& item, SpaceSourceFilter filter);
QString spaceSourceFilterLabel(SpaceSourceFilter filter);

QString spaceKindLabel(const QString& name);
IconGlyph spaceKindIcon(const QString& name);

// "HH:mm" in local time.
QString spaceClock(const DateTime& time);
QString spaceTimeLabel(const DateTime& time);
SpaceTimeGroup spaceTimeGroup(const DateTime& time);
QString spaceTimeGroupLabel(SpaceTimeGroup group);
// ("打开", opened) when it was opened no earlier than last changed, else ("修改", modified).
std::pair<QString, DateTime> spaceLastActivity(const SpaceItem& item);

QString spaceShortPath(const QString& path);
QString spaceFolderLabel(const QString& path);
QString spaceLocationLabel(const SpaceItem& item);
QString spaceSizeLabel(qint64 bytes);

// The one text a view shows for any failure.
QString spaceErrorText(const std::exception& error);
QString spaceErrorText(const std::exception_ptr& error);

// Opens the file with the desktop's application and waits for the opener;
// a non-zero exit fails with FileSystemError "没有可用的系统应用". An opener
// still running after 10 s counts as having opened it.
QCoro::Task<void> spaceOpenExternally(QString path);
// Shows the file in the file manager.
QCoro::Task<void> spaceReveal(QString path);
QString spaceRevealLabel();

}  // namespace kelto
