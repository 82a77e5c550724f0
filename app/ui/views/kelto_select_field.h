/*
 * Converts between the caller's `T` and the QVariant the base stores; selection, menu and painting
 * stay in the base. Values go down through wrap() and come back through value<T>(), both in
 * selected() and in the change callback.
 */
#pragma once

// The typed select field over `KeltoSelectFieldBase`; `T` must be
// comparable with == (QVariant compares through its meta type).

#include "app/ui/views/kelto_select_field_base.h"

namespace kelto {

template <typename T>
class KeltoSelectField : public KeltoSelectFieldBase {
public:
    struct Item {
        T value;
        QString text;
        std::function<QWidget*()> child;
    };

    explicit KeltoSelectField(QList<Item> items = {}, std::optional<T> value = std::nullopt,
                              std::function<void(const T&)> onChanged = nullptr, QWidget* parent = nullptr)
        : KeltoSelectFieldBase({}, parent) {
        setItems(std::move(items));
        setValue(std::move(value));
        setOnChanged(std::move(onChanged));
    }

    void setItems(QList<Item> items) {
        QList<KeltoSelectEntry> entries;
        for (Item& item : items)
            entries.append(KeltoSelectEntry{QVariant::fromValue(item.value), item.text, std::move(item.child)});
        KeltoSelectFieldBase::setItems(std::move(entries));
    }
    void setValue(std::optional<T> value) { setValueVariant(wrap(std::move(value))); }
    void setInitialValue(std::optional<T> value) { setInitialValueVariant(wrap(std::move(value))); }
    void setOnChanged(std::function<void(const T&)> onChanged) {
        // The lambda below is non-empty even around an empty function, so the base would count the
        // field as enabled; a missing callback therefore has to go down as null.
        if (!onChanged) {
            setOnChangedVariant(nullptr);
            return;
        }
        setOnChangedVariant([onChanged = std::move(onChanged)](const QVariant& v) { onChanged(v.value<T>()); });
    }
    std::optional<T> selected() const {
        const std::optional<QVariant> v = selectedVariant();
        if (!v) return std::nullopt;
        return v->template value<T>();
    }

private:
    // An empty optional stays empty rather than becoming an invalid QVariant: the base shows
    // `m_value` whenever it is set, and falls back to the choice or the initial value only when it
    // is not.
    static std::optional<QVariant> wrap(std::optional<T> value) {
        if (!value) return std::nullopt;
        return QVariant::fromValue(std::move(*value));
    }
};

}  // namespace kelto
