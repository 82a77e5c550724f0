#pragma once

// The account button: the initial in a soft circle, the account's name as
// its tooltip, and the account menu (settings, usage, changelog, sign out).

#include <QWidget>

#include <functional>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/kelto_billing_snapshot.h"

namespace kelto {

class KeltoMenuButton;

struct SidebarAccountInputs {
    // Carried for the rail's narrow form; only the 36 × 36 button is drawn.
    bool compact = true;
    std::optional<AccountSession> account;
    std::optional<KeltoBillingSnapshot> billing;
    std::function<void()> onOpenSettings;
    std::function<void(const QString& categoryLabel)> onOpenSettingsCategory;
    std::function<void()> onSignOut;
};

class SidebarAccount : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 36;

    explicit SidebarAccount(SidebarAccountInputs inputs, QWidget* parent = nullptr);
    void setInputs(SidebarAccountInputs inputs);
    const SidebarAccountInputs& inputs() const { return m_in; }
    KeltoMenuButton* button() const { return m_button; }
    QString name() const;
    QString initial() const;

private:
    void refresh();

    SidebarAccountInputs m_in;
    QWidget* m_face;
    KeltoMenuButton* m_button;
};

// The classic layout's account row: a small initial circle, the name and
// the plan's name, and a chevron; its menu carries only a signed-in e-mail.
class ClassicSidebarAccount : public QWidget {
    Q_OBJECT
public:
    explicit ClassicSidebarAccount(SidebarAccountInputs inputs, QWidget* parent = nullptr);
    void setInputs(SidebarAccountInputs inputs);
    KeltoMenuButton* button() const { return m_button; }
    QString label() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    SidebarAccountInputs m_in;
    QWidget* m_face;
    KeltoMenuButton* m_button;
};

}  // namespace kelto
