/*
 * Puts a typed face on a menu whose base keeps its values as QVariant. Entries are converted each
 * time the base asks for them, and the chosen value is converted back to T before the callback
 * hears it. T must therefore be a type QVariant can hold and, for the way back,
 * default-constructible.
 */
#pragma once

// The typed "more" menu over `KeltoActionMenuBase`.

#include "app/ui/views/kelto_action_menu_base.h"

#include <optional>

namespace kelto {

template <typename T>
class KeltoActionMenu : public KeltoActionMenuBase {
public:
    struct Entry {
        bool divider = false;
        std::optional<T> value;
        bool enabled = true;
        QString text;
        std::function<QWidget*()> child;

        static Entry makeDivider() { return Entry{true, std::nullopt, false, {}, nullptr}; }
        static Entry item(T value, QString text, bool enabled = true) {
            return Entry{false, std::move(value), enabled, std::move(text), nullptr};
        }
        static Entry item(T value, std::function<QWidget*()> child, bool enabled = true) {
            return Entry{false, std::move(value), enabled, {}, std::move(child)};
        }
    };

    explicit KeltoActionMenu(std::function<QList<Entry>()> itemBuilder,
                             std::function<void(const T&)> onSelected = nullptr, QWidget* parent = nullptr)
        : KeltoActionMenuBase(nullptr, parent) {
        // The base starts with no builder because the typed one has to be wrapped first.
        setItemBuilder(std::move(itemBuilder));
        setOnSelected(std::move(onSelected));
    }

    void setItemBuilder(std::function<QList<Entry>()> itemBuilder) {
        // An empty function is passed on as null; wrapped in the lambda it would look callable to
        // the base and throw when called.
        if (!itemBuilder) {
            KeltoActionMenuBase::setItemBuilder(nullptr);
            return;
        }
        KeltoActionMenuBase::setItemBuilder([itemBuilder = std::move(itemBuilder)] {
            QList<KeltoActionEntry> entries;
            for (Entry& e : itemBuilder()) {
                if (e.divider) {
                    entries.append(KeltoActionEntry::makeDivider());
                    continue;
                }
                // The list is this loop's own, so its values can be moved out. An entry without a
                // value yields an invalid QVariant, which reads back as a default-constructed T.
                QVariant value = e.value ? QVariant::fromValue(std::move(*e.value)) : QVariant();
                entries.append(KeltoActionEntry{false, std::move(value), e.enabled, e.text, e.child});
            }
            return entries;
        });
    }
    void setOnSelected(std::function<void(const T&)> onSelected) {
        if (!onSelected) {
            setOnSelectedVariant(nullptr);
            return;
        }
        setOnSelectedVariant([onSelected = std::move(onSelected)](const QVariant& v) { onSelected(v.value<T>()); });
    }
};

}  // namespace kelto
