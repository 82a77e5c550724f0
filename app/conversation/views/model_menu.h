#pragma once

// The control row's model menu: shows a pick at once and tells the host 300
// ms after the last one (or when the shell flushes before sending).

#include <QList>
#include <QWidget>

#include <functional>

#include "app/conversation/delayed_pick.h"
#include "app/ui/menu_choice.h"

namespace kelto {

class KeltoMenuButton;
class ModelInlineButton;

class ModelMenu : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(const QString&)>;
    static constexpr double kMenuWidth = 280;

    ModelMenu(const QString& value, QList<MenuChoice> choices, OnPick onPick, QWidget* parent = nullptr);

    // The host's inputs on every update: a changed value drops a waiting pick.
    void update(const QString& value, QList<MenuChoice> choices, OnPick onPick);
    // What a row chosen in the menu does.
    void pick(const QString& value);

    const QString& shown() const { return m_pick.shown(); }
    bool isPending() const { return m_pick.isPending(); }
    KeltoMenuButton* button() const { return m_button; }
    ModelInlineButton* face() const { return m_face; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showShown();
    QString labelFor(const QString& value) const;

    QList<MenuChoice> m_choices;
    DelayedPick<QString> m_pick;
    ModelInlineButton* m_face;
    KeltoMenuButton* m_button;
};

}  // namespace kelto
