#pragma once

// The conversation list's map from a turn's index to the anchor that shows
// it, through which the list jumps to a turn. Each anchor keeps its entry
// with a TurnAnchorBinding.

#include <QHash>
#include <QObject>
#include <QPointer>

namespace kelto {

class TurnAnchorRegistry {
public:
    void set(int index, QObject* anchor);
    // Removes the entry of `index` only while it is still `anchor`'s: one
    // another anchor has taken over since stays.
    void forget(int index, const QObject* anchor);
    QObject* anchorFor(int index) const;
    int size() const { return int(m_anchors.size()); }

private:
    QHash<int, QPointer<QObject>> m_anchors;
};

// One anchor's entry: written on `update`, moved when the index or the
// registry changes, forgotten when the binding goes.
class TurnAnchorBinding {
public:
    explicit TurnAnchorBinding(QObject* anchor) : m_anchor(anchor) {}
    ~TurnAnchorBinding() { forget(); }
    TurnAnchorBinding(const TurnAnchorBinding&) = delete;
    TurnAnchorBinding& operator=(const TurnAnchorBinding&) = delete;

    // The anchor's index and registry on every build (null: none).
    void update(int index, TurnAnchorRegistry* registry);

private:
    void forget();

    QObject* m_anchor;
    int m_index = -1;
    TurnAnchorRegistry* m_registry = nullptr;
    bool m_bound = false;
};

}  // namespace kelto
