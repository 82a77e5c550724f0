#pragma once

// The model menu of the composer, built from the account's runtime
// information, and what a newly loaded catalog does to the selection.

#include <QList>
#include <QString>

#include <optional>

#include "app/runtime/runtime_info.h"
#include "app/ui/menu_choice.h"

namespace kelto {

namespace modelmenu {

// The single automatic choice the menu starts with.
QList<MenuChoice> automatic();
// The selection alone, marked "模型列表未同步，请稍后重试" (no catalog).
QList<MenuChoice> unsynced(const QString& selectedModel);
// Available entries other than "auto", grouped by provider (headers on the
// first of each group, "其他" / "Other" for the rest when groups exist); a
// selection the catalog no longer lists comes first, muted.
QList<MenuChoice> fromCatalog(const RuntimeInfo& info, const QString& selectedModel);

// The window of `model`: the one entry (by value or id) that names it, else
// the default; `fallback` without a usable default.
qint64 contextWindowForModel(const std::optional<RuntimeInfo>& info, const QString& model, qint64 fallback);

struct Selection {
    QString selectedModel;
    bool modelChosen = false;
    // The first available model replaced "auto": persist it.
    bool persist = false;
    // The active conversation's window, when positive.
    std::optional<qint64> contextWindow;
};
// Steps after a successful catalog: its default when nothing was chosen,
// then the first available model in place of "auto", then the window.
Selection select(const RuntimeInfo& info, const QString& selectedModel, bool modelChosen);

}  // namespace modelmenu

}  // namespace kelto
