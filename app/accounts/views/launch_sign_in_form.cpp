/*
 * Builds the sign-in column once, then drives it from a single Inputs value that the owner
 * replaces through setInputs(). The link, login and browser callbacks look into m_in when they
 * fire, so new inputs take effect without reconnecting anything, while refresh() copies the
 * visible state into the widgets. Return in the password field and the login button both lead to
 * submit(), which checks the fields, gives up the focus and calls the owner. m_attempted ties that
 * call to the later setInputs() that carries an error.
 */
#include "app/accounts/views/launch_sign_in_form.h"

#include "app/accounts/views/launch_controls.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelto {

namespace {

// The block is made without a parent; the layout it is added to hands it to the form, which then
// deletes it.
KeltoTextBlock* label(const QString& text) {
    return new KeltoTextBlock(text, KeltoTextStyle{12, 500, 1.4}, [] { return KeltoColors::inkMuted(); });
}

// A 1-px hairline that takes the width it is given.
class Hairline : public QWidget {
public:
    Hairline() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::hairline()); }
};

}  // namespace

LaunchSignInForm::LaunchSignInForm(Inputs inputs, KeltoAnimation* pulse, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("launch-sign-in"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Gaps come from the addSpacing calls between rows, so a hidden m_retry leaves no gap behind.
    m_column->setSpacing(0);

    m_retry = new KeltoTextAction(QStringLiteral("恢复已有登录"));
    m_retry->setObjectName(QStringLiteral("auth-restore-login"));
    m_column->addWidget(m_retry, 0, Qt::AlignLeft);

    m_column->addWidget(label(QStringLiteral("邮箱")));
    m_column->addSpacing(6);
    m_email = new LaunchField(QStringLiteral("name@example.com"), false);
    m_email->setObjectName(QStringLiteral("auth-email"));
    m_email->setAccessibleName(QStringLiteral("邮箱"));
    // m_password is created further down; the lambda reads the member only when Return is pressed.
    // With the Tab reason a QLineEdit selects its text, so typing replaces an old password.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(Qt::TabFocusReason); });
    m_column->addWidget(m_email);

    m_column->addSpacing(14);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->setSpacing(0);
    passwordRow->addWidget(label(QStringLiteral("密码")));
    passwordRow->addStretch();
    auto* forgot = new LaunchLink(QStringLiteral("忘记密码"), [this] {
        if (m_in.openAccountPage) m_in.openAccountPage(QStringLiteral("/reset/"));
    });
    forgot->setObjectName(QStringLiteral("auth-forgot-password"));
    passwordRow->addWidget(forgot);
    m_column->addLayout(passwordRow);

    m_column->addSpacing(6);
    m_password = new LaunchField(QStringLiteral("密码"), true);
    m_password->setObjectName(QStringLiteral("auth-password"));
    m_password->setAccessibleName(QStringLiteral("密码"));
    m_password->setTrailingWidth(38);
    connect(m_password, &QLineEdit::returnPressed, this, [this] { submit(); });
    m_toggle = new LaunchFieldToggle([this] { setObscure(!m_obscure); }, m_password);
    m_toggle->setObjectName(QStringLiteral("auth-password-visibility"));
    // The layout sits on the line edit itself, and the stretch pushes the toggle to the right end
    // inside the field.
    auto* trailing = new QHBoxLayout(m_password);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->addStretch();
    trailing->addWidget(m_toggle);
    m_column->addWidget(m_password);

    m_column->addSpacing(20);
    // The notice is wrapped so that its 14 px lower margin vanishes with it: the gap above the
    // login button is 20 px without an error, and 20 px, the notice and 14 px with one.
    m_noticeBox = new QWidget;
    auto* noticeColumn = new QVBoxLayout(m_noticeBox);
    noticeColumn->setContentsMargins(0, 0, 0, 14);
    m_notice = new LaunchErrorNotice(QString());
    noticeColumn->addWidget(m_notice);
    m_column->addWidget(m_noticeBox);

    m_login = new LaunchPrimaryButton(
        QStringLiteral("登录"), [this] { submit(); }, pulse);
    m_login->setObjectName(QStringLiteral("auth-password-login"));
    m_column->addWidget(m_login);

    m_column->addSpacing(18);
    auto* divider = new QHBoxLayout;
    divider->setSpacing(12);
    divider->addWidget(new Hairline, 1, Qt::AlignVCenter);
    divider->addWidget(
        new KeltoTextBlock(QStringLiteral("或"), KeltoTextStyle{12, 400, 1.2}, [] { return KeltoColors::inkDim(); }));
    divider->addWidget(new Hairline, 1, Qt::AlignVCenter);
    m_column->addLayout(divider);

    m_column->addSpacing(18);
    // Starts without a press handler; refresh() installs one and takes it away again during a
    // sign-in.
    m_browser =
        new LaunchSecondaryButton(QStringLiteral("在浏览器中登录"), nullptr, launchstyle::kExternalLink, true, true);
    m_browser->setObjectName(QStringLiteral("auth-browser-login"));
    m_column->addWidget(m_browser);

    m_column->addSpacing(14);
    auto* account = new QHBoxLayout;
    account->setSpacing(0);
    account->addWidget(new KeltoTextBlock(QStringLiteral("还没有账号？"), KeltoTextStyle{12, 400, 1.4},
                                          [] { return KeltoColors::inkDim(); }));
    auto* create = new LaunchLink(QStringLiteral("创建 ZEMTREL 账号"), [this] {
        if (m_in.openAccountPage) m_in.openAccountPage(QStringLiteral("/register/"));
    });
    create->setObjectName(QStringLiteral("auth-create-account"));
    account->addWidget(create);
    account->addStretch();
    m_column->addLayout(account);

    // Both calls touch widgets made above, so they have to come last.
    setObscure(true);
    refresh();
}

void LaunchSignInForm::setInputs(Inputs inputs) {
    // Read before m_in is replaced, since the focus is given up only on the step from active to
    // inactive.
    const bool wasActive = m_in.active;
    m_in = std::move(inputs);
    if (wasActive && !m_in.active) release();
    // An update with submitting set leaves m_attempted alone; the one that ends the attempt with
    // an error uses it up, so later updates with the same error don't pull the focus back. While
    // the form is inactive the flag waits.
    if (m_attempted && !m_in.submitting && !m_in.error.isEmpty() && m_in.active) {
        m_attempted = false;
        // After this turn's layout, so the field is in place to take it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Another attempt may have begun before this queued call runs; the focus then
                // stays where it is.
                if (m_in.submitting) return;
                m_password->setFocus(Qt::OtherFocusReason);
                m_password->selectAll();
            },
            Qt::QueuedConnection);
    }
    refresh();
}

void LaunchSignInForm::refresh() {
    m_retry->setVisible(bool(m_in.retry));
    // The action stays visible during a sign-in or while inactive, but has an empty handler.
    m_retry->setOnPressed(m_in.retry && !m_in.submitting && m_in.active ? m_in.retry : std::function<void()>());
    m_noticeBox->setVisible(!m_in.error.isEmpty());
    m_notice->setMessage(m_in.error);
    m_login->setLabel(m_in.submitting ? QStringLiteral("正在登录…") : QStringLiteral("登录"));
    m_login->setBusy(m_in.submitting);
    m_browser->setOnPress(m_in.submitting ? std::function<void()>() : [this] {
        if (m_in.signInWithBrowser) m_in.signInWithBrowser();
    });
}

void LaunchSignInForm::setObscure(bool obscure) {
    m_obscure = obscure;
    m_password->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    m_toggle->setGlyph(obscure ? launchstyle::kEye : launchstyle::kEyeOff,
                       obscure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

void LaunchSignInForm::submit() {
    if (m_in.submitting) return;
    // Only the email is trimmed, so one made of spaces counts as empty; spaces in a password are
    // passed on as typed.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty()) {
        m_email->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (password.isEmpty()) {
        m_password->setFocus(Qt::OtherFocusReason);
        return;
    }
    release();
    // Set before the owner is called, so that its answer through setInputs() finds the flag.
    m_attempted = true;
    if (m_in.submit) m_in.submit(email, password);
}

void LaunchSignInForm::release() {
    QWidget* focused = QApplication::focusWidget();
    // Focus in another part of the window is left alone.
    if (focused && isAncestorOf(focused)) focused->clearFocus();
}

}  // namespace kelto
