#pragma once

// The fixed vocabulary of node kinds a Jorv app document may use, each with
// its display label and its group. Constant data; the studio's palette walks
// the groups in order, the validator and the renderer look kinds up.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelto {

struct JorvComponentKind {
    QString kind;
    QString label;
};

struct JorvComponentGroup {
    QString name;
    std::vector<JorvComponentKind> kinds;
};

// The flat kind → label map, in catalog order.
class JorvComponentLabels {
public:
    explicit JorvComponentLabels(const std::vector<JorvComponentGroup>& groups);

    qsizetype size() const { return m_kinds.size(); }
    bool contains(const QString& kind) const { return m_labels.contains(kind); }
    // The label of a catalog kind; nothing for an unknown kind.
    std::optional<QString> label(const QString& kind) const;
    // Every kind, in catalog order.
    const QStringList& kinds() const { return m_kinds; }

private:
    QStringList m_kinds;
    QHash<QString, QString> m_labels;
};

// The nine groups, in order.
const std::vector<JorvComponentGroup>& jorvComponentGroups();
const JorvComponentLabels& jorvComponentLabels();

// System kind → the service read behind it (the guest method is
// "foundation." + binding).
const QHash<QString, QString>& jorvSystemBindings();
// System kind → the host flow it opens through "system.ui"; a kind that is
// absent has none.
const QHash<QString, QString>& jorvSystemSurfaces();

}  // namespace kelto
