#pragma once

// The skills chosen for the next turn, as chips above the draft with the
// note that they hold for this turn only; each chip's close button drops
// its skill.

#include <QList>
#include <QWidget>

#include <functional>

#include "app/ui/composer_skill.h"

namespace kelto {

class ComposerSkillStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    using OnChanged = std::function<void(const QList<ComposerSkill>&)>;

    ComposerSkillStrip(QList<ComposerSkill> skills, const OnChanged& onChanged, QWidget* parent = nullptr);

    const QList<ComposerSkill>& skills() const { return m_skills; }
    // One chip per skill, in order.
    QList<QWidget*> chips() const { return m_chips; }

    QSize sizeHint() const override;

private:
    QList<ComposerSkill> m_skills;
    QList<QWidget*> m_chips;
};

}  // namespace kelto
