/*
 * Gives the conflict its fixed failure code and the message users see.
 */
#include "app/filespace/space_edit_conflict.h"

namespace kelto {

SpaceEditConflict::SpaceEditConflict()
    : Failure(QStringLiteral("space_edit_conflict"),
              QStringLiteral("文件已被其他编辑器或 AI 修改。草稿已保留，请重新打开最新文件后合并。")) {}

}  // namespace kelto
