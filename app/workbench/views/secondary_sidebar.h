#pragma once

// The sidebar of a settings-like section: a back row, the section's title,
// a search box, the categories with their glyphs, and the settings link.

#include <QWidget>

#include <functional>

namespace kelto {

class SidebarNavItem;
class SidebarSearchBox;
class KeltoTextBlock;

struct SecondarySidebarInputs {
    QString key;
    double width = 260;
    bool translucent = false;
    QString title;
    QString query;
    QStringList categories;
    QString selected;
    std::function<void()> onBack;
    std::function<void(const QString&)> onQueryChanged;
    std::function<void(const QString& label)> onSelect;
    // The settings link acts only when given.
    std::function<void()> onOpenSettings;
};

class SecondarySidebar : public QWidget {
    Q_OBJECT
public:
    explicit SecondarySidebar(SecondarySidebarInputs inputs, QWidget* parent = nullptr);
    void setInputs(SecondarySidebarInputs inputs);
    const SecondarySidebarInputs& inputs() const { return m_in; }
    // "sidebar-category-" + label.
    SidebarNavItem* category(const QString& label) const;
    SidebarNavItem* settingsLink() const { return m_settings; }
    SidebarSearchBox* searchBox() const { return m_search; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    SecondarySidebarInputs m_in;
    SidebarNavItem* m_back;
    KeltoTextBlock* m_title;
    SidebarSearchBox* m_search;
    QWidget* m_list;
    QList<SidebarNavItem*> m_items;
    SidebarNavItem* m_settings;
};

}  // namespace kelto
