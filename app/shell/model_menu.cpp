/*
 * Turns a runtime catalog into rows for the composer's model menu and settles which model and
 * context window apply once a catalog has loaded. The functions share no state: each works from
 * its arguments and returns a fresh value. automatic() and unsynced() give a single row without
 * needing a catalog, while fromCatalog() builds the grouped list. select() may replace the
 * selection, but only in its result, so the caller has to store it.
 */
#include "app/shell/model_menu.h"

#include <algorithm>

#include "app/ui/string_table.h"
#include "app/ui/time_labels.h"
#include "app/ui/usage_figures.h"

namespace kelto::modelmenu {

namespace {

bool isAuto(const QString& model) { return model == QLatin1String("auto"); }

QString labelFor(const QString& model) {
    return isAuto(model) ? QStringLiteral("自动选择") : splitModelName(model).first;
}

// Shows the current selection as a row that cannot be picked; the subtitle tells the user why.
MenuChoice inert(const QString& value, const QString& subtitle) {
    MenuChoice choice;
    choice.value = value;
    choice.label = labelFor(value);
    choice.subtitle = subtitle;
    choice.muted = true;
    choice.inlineSubtitle = true;
    choice.enabled = false;
    return choice;
}

}  // namespace

QList<MenuChoice> automatic() {
    MenuChoice choice;
    choice.value = QStringLiteral("auto");
    choice.label = QStringLiteral("自动选择");
    choice.subtitle = QStringLiteral("跟随服务端模型目录");
    return {choice};
}

QList<MenuChoice> unsynced(const QString& selectedModel) {
    return {inert(selectedModel, QStringLiteral("模型列表未同步，请稍后重试"))};
}

QList<MenuChoice> fromCatalog(const RuntimeInfo& info, const QString& selectedModel) {
    struct Group {
        QString provider;
        QList<MenuChoice> choices;
    };
    QList<Group> groups;
    QList<MenuChoice> others;
    for (const RuntimeModelChoice& entry : info.models) {
        if (!entry.available || isAuto(entry.value)) continue;
        const auto [label, provider] = splitModelName(entry.label.isEmpty() ? entry.value : entry.label);
        MenuChoice choice;
        choice.value = entry.value;
        choice.label = label;
        if (entry.contextWindow) choice.subtitle = formatTokenWindow(*entry.contextWindow);
        choice.inlineSubtitle = true;
        // Entries without a provider are held back so that they follow every group, wherever the
        // catalog lists them.
        if (!provider) {
            others.append(choice);
            continue;
        }
        const QString providerName = *provider;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&providerName](const Group& g) { return g.provider == providerName; });
        // Only the choice that opens a group carries the header. Groups keep the order in which
        // their providers first appear: entries from A, B, A give A's header with both its rows,
        // then B's.
        if (group == groups.end()) {
            choice.section = providerName;
            groups.append({providerName, {choice}});
        } else {
            group->choices.append(choice);
        }
    }
    QList<MenuChoice> menu;
    const bool listed = std::any_of(
        info.models.cbegin(), info.models.cend(),
        [&selectedModel](const RuntimeModelChoice& e) { return e.value == selectedModel || e.id == selectedModel; });
    if (!isAuto(selectedModel) && !listed) menu.append(inert(selectedModel, QStringLiteral("已下线 · 请重新选择")));
    for (const Group& group : groups) menu.append(group.choices);
    // The header must be set before the rows are copied into the menu below. Without groups the
    // list is flat and needs none.
    if (!others.isEmpty() && !groups.isEmpty())
        others.first().section = S::isEn() ? QStringLiteral("Other") : QStringLiteral("其他");
    menu.append(others);
    return menu;
}

qint64 contextWindowForModel(const std::optional<RuntimeInfo>& info, const QString& model, qint64 fallback) {
    // Checked before any entry is looked up, so without a positive catalog default even a model
    // with its own window gets the fallback.
    if (!info || info->contextWindow <= 0) return fallback;
    if (isAuto(model)) return info->contextWindow;
    const RuntimeModelChoice* match = nullptr;
    int matches = 0;
    for (const RuntimeModelChoice& entry : info->models) {
        if (entry.value != model && entry.id != model) continue;
        ++matches;
        match = &entry;
    }
    // An ambiguous name falls back to the catalog default: with a default of 1000 and two matches
    // of 200 and 400, the result is 1000.
    if (matches == 1 && match->contextWindow) return *match->contextWindow;
    return info->contextWindow;
}

Selection select(const RuntimeInfo& info, const QString& selectedModel, bool modelChosen) {
    Selection selection{selectedModel, modelChosen, false, std::nullopt};
    // modelChosen stays false here, so a later call given that flag can still follow a changed
    // default.
    if (!selection.modelChosen && info.defaultModel && !info.defaultModel->isEmpty()) {
        selection.selectedModel = *info.defaultModel;
    }
    // Comes after the default because that may itself be "auto". If no concrete model is
    // available, the selection stays "auto" and nothing is marked for persisting.
    if (isAuto(selection.selectedModel)) {
        for (const RuntimeModelChoice& entry : info.models) {
            if (!entry.available || isAuto(entry.value)) continue;
            selection.selectedModel = entry.value;
            selection.modelChosen = true;
            selection.persist = true;
            break;
        }
    }
    qint64 window = info.contextWindow;
    if (!isAuto(selection.selectedModel)) {
        const RuntimeModelChoice* match = nullptr;
        int matches = 0;
        for (const RuntimeModelChoice& entry : info.models) {
            if (!entry.available || entry.value != selection.selectedModel) continue;
            ++matches;
            match = &entry;
        }
        if (matches == 1 && match->contextWindow) window = *match->contextWindow;
    }
    if (window > 0) selection.contextWindow = window;
    return selection;
}

}  // namespace kelto::modelmenu
