#pragma once

// The conversation header's title with its action menu: the title and a
// chevron, or a bare "more" mark under a tooltip when the title is hidden.
// The actions come from the caller (the sidebar's choice list).

#include <QList>
#include <QWidget>

#include <functional>

#include "app/ui/menu_choice.h"

namespace kelto {

class KeltoMenuButton;

class ConversationTitleMenu : public QWidget {
    Q_OBJECT
public:
    ConversationTitleMenu(const QString& title, bool showTitle, QList<MenuChoice> choices,
                          std::function<void(const QString&)> onSelected, QWidget* parent = nullptr);

    KeltoMenuButton* button() const { return m_button; }
    QWidget* face() const { return m_face; }

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();

    KeltoMenuButton* m_button;
    QWidget* m_face;
};

}  // namespace kelto
