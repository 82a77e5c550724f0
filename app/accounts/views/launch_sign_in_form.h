#pragma once

// The password and browser sign-in form of the launch page. It keeps what
// the user typed across updates; after a failed attempt it gives the focus
// back to the password with its text selected.

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kelto {

class KeltoAnimation;
class KeltoTextAction;
class LaunchErrorNotice;
class LaunchField;
class LaunchFieldToggle;
class LaunchPrimaryButton;
class LaunchSecondaryButton;

class LaunchSignInForm : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString error;  // trimmed; empty for none
        bool submitting = false;
        bool active = true;
        std::function<void(QString email, QString password)> submit;
        std::function<void()> signInWithBrowser;
        std::function<void(QString path)> openAccountPage;
        std::function<void()> retry;  // empty: no "恢复已有登录"
    };

    LaunchSignInForm(Inputs inputs, KeltoAnimation* pulse, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    bool isObscured() const { return m_obscure; }
    LaunchField* emailField() const { return m_email; }
    LaunchField* passwordField() const { return m_password; }

private:
    void submit();
    // Gives the focus up when it is inside the form.
    void release();
    void setObscure(bool obscure);
    void refresh();

    Inputs m_in;
    bool m_obscure = true;
    bool m_attempted = false;
    QVBoxLayout* m_column;
    KeltoTextAction* m_retry;
    LaunchField* m_email;
    LaunchField* m_password;
    LaunchFieldToggle* m_toggle;
    QWidget* m_noticeBox;
    LaunchErrorNotice* m_notice;
    LaunchPrimaryButton* m_login;
    LaunchSecondaryButton* m_browser;
};

}  // namespace kelto
