/*
 * Shows a page's alert, confirm or prompt and holds the caller until it is answered. The public
 * calls go through `run`, which builds the box, records it in `m_open`, raises `m_depth` and waits
 * in its own event loop. Loops can nest, so the depth falls to zero only when the outermost `run`
 * is finishing, and a callback left with `whenDone` is held until then. `dismissAll` or the
 * destructor can end a wait from inside the loop, so `run` checks both the box and `m_alive`
 * before touching them again.
 */
#include "host/kelto_page_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

#include "app/ui/desktop_appearance.h"

namespace kelto {

namespace {

QPalette schemePalette(bool dark) {
    QPalette palette;
    const QColor window = dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF5, 0xF5, 0xF7);
    const QColor text = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1C, 0x1C, 0x1E);
    const QColor base = dark ? QColor(0x1C, 0x1C, 0x1E) : Qt::white;
    const QColor button = dark ? QColor(0x3A, 0x3A, 0x3C) : Qt::white;
    const QColor accent(0x0A, 0x84, 0xFF);
    // Active and inactive get the same colours, so the dialog looks the same when its window loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x8A, 0x8A, 0x8E));
        palette.setColor(group, QPalette::Light, dark ? QColor(0x48, 0x48, 0x4A) : Qt::white);
        palette.setColor(group, QPalette::Mid, dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xD1, 0xD1, 0xD6));
        palette.setColor(group, QPalette::Dark, dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xAE, 0xAE, 0xB2));
        palette.setColor(group, QPalette::Shadow, dark ? Qt::black : QColor(0x8E, 0x8E, 0x93));
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8E, 0x8E, 0x93));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8E, 0x8E, 0x93));
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    return palette;
}

// URLs such as file: paths can have no host, so a general word stands in and the title is never
// blank.
QString heading(const QUrl& origin) {
    const QString host = origin.host();
    return host.isEmpty() ? QStringLiteral("网页") : host;
}

}  // namespace

KeltoPageDialogs::KeltoPageDialogs(std::function<QWidget*()> window) : m_window(std::move(window)) {}

KeltoPageDialogs::~KeltoPageDialogs() {
    // A loop still waiting finds its dialog gone and answers dismissed.
    for (const QPointer<QMessageBox>& box : m_open) delete box.data();
}

std::unique_ptr<QMessageBox> KeltoPageDialogs::build(QWidget* parent, Kind kind, const QUrl& origin,
                                                     const QString& message, const QString& defaultText) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("kelto-page-dialog"));
    box->setAccessibleName(heading(origin));
    box->setWindowTitle(heading(origin));
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(heading(origin));
    box->setInformativeText(message);
    // The origin heads the dialog; the page's words read below it.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // QMessageBox sizes itself to its buttons; a short line of page text
    // would wrap after a few words.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setMinimumWidth(260);
    }
    box->setPalette(schemePalette(desktopappearance::prefersDark()));
    box->setAutoFillBackground(true);
    QPushButton* ok = box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("kelto-page-dialog-ok"));
    ok->setAccessibleName(QStringLiteral("好"));
    box->setDefaultButton(ok);
    if (kind == Kind::Alert) {
        // An alert has one button, which Escape must also trigger; with a cancel button present,
        // Escape means refusal instead.
        box->setEscapeButton(ok);
    } else {
        QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("kelto-page-dialog-cancel"));
        cancel->setAccessibleName(QStringLiteral("取消"));
        box->setEscapeButton(cancel);
    }
    if (kind == Kind::Prompt) {
        auto* field = new QLineEdit(defaultText, box.get());
        field->setObjectName(QStringLiteral("kelto-page-dialog-field"));
        field->setAccessibleName(message.isEmpty() ? heading(origin) : message);
        field->setFixedSize(250, 24);
        // The field goes above the buttons: QMessageBox has no accessory
        // slot, so the button row moves down one.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttons = box->findChild<QDialogButtonBox*>();
        // `at` is the button row's index in the box's own grid, or -1 when either part is not
        // found, in which case the layout is left as it is.
        const int at = grid && buttons ? grid->indexOf(buttons) : -1;
        if (at >= 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            // The old position is read before the row is removed, because the index is no good
            // afterwards. If the buttons sat at row 3, column 0, the field takes row 3, column 1
            // and the buttons go to row 4 with their spans unchanged.
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->removeWidget(buttons);
            grid->addWidget(field, row, 1, 1, 1, Qt::AlignLeft);
            grid->addWidget(buttons, row + 1, column, rows, columns);
        }
        // Focus given to the box lands in the field, so the user can type at once.
        box->setFocusProxy(field);
    }
    return box;
}

KeltoPageDialogs::Answer KeltoPageDialogs::run(Kind kind, const QUrl& origin, const QString& message,
                                               const QString& defaultText) {
    QWidget* window = m_window ? m_window() : nullptr;
    QPointer<QMessageBox> box = build(window, kind, origin, message, defaultText).release();
    // The clicked button and the field's text are read after the box has closed, so closing must
    // not delete it.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_open.append(box);
    ++m_depth;
    // `this` may go with the page while the loop runs; the token says so.
    std::weak_ptr<bool> alive = m_alive;
    // Acceptance is judged by comparing the clicked button with this one, so it must be the "好"
    // button.
    QAbstractButton* ok = box->buttons().value(0);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    // Deleting the box, by the destructor or along with its parent window, need not emit
    // `finished`; without this connection the loop could wait forever.
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->open();
    if (QWidget* field = box->findChild<QLineEdit*>()) field->setFocus(Qt::OtherFocusReason);
    loop.exec();
    Answer answer;
    // `box` is null if it was deleted during the wait, and the default answer, not accepted, then
    // stands.
    if (box) {
        // The property set by `dismissAll` overrides the button, so a dismissed dialog is never
        // taken as accepted.
        answer.accepted = box->property("kelto-dismissed").isNull() && box->clickedButton() == ok;
        if (auto* field = box->findChild<QLineEdit*>()) answer.text = field->text();
        box->hide();
        // Deletion is put off because the box's own signal handling may still be on the stack.
        box->deleteLater();
    }
    // From here on members are used, so this must come first; the locals above stay valid even
    // when the object is gone.
    if (alive.expired()) return Answer{};
    m_open.removeAll(box);
    m_open.removeAll(nullptr);
    // With two nested dialogs the inner `run` brings the depth from 2 to 1 and leaves the callback
    // alone; the outer one brings it to 0 and queues it. The exchange clears `m_then`, so it runs
    // once, and queuing lets this call return to the page first.
    if (--m_depth == 0 && m_then) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(m_then, nullptr), Qt::QueuedConnection);
    }
    return answer;
}

void KeltoPageDialogs::alert(const QUrl& origin, const QString& message) { run(Kind::Alert, origin, message, {}); }

bool KeltoPageDialogs::confirm(const QUrl& origin, const QString& message) {
    return run(Kind::Confirm, origin, message, {}).accepted;
}

std::optional<QString> KeltoPageDialogs::prompt(const QUrl& origin, const QString& message,
                                                const QString& defaultText) {
    Answer answer = run(Kind::Prompt, origin, message, defaultText);
    // `run` fills in the text even after a cancel, so acceptance decides; an accepted empty field
    // gives an empty string, not none.
    if (!answer.accepted) return std::nullopt;
    return answer.text;
}

void KeltoPageDialogs::dismissAll() {
    for (const QPointer<QMessageBox>& box : m_open) {
        if (!box) continue;
        box->setProperty("kelto-dismissed", true);
        // `done` only tells the waiting loop to quit. `run` resumes after this function has
        // returned, so `m_open` does not change under the iteration, and nested waits end
        // innermost first.
        box->done(QMessageBox::Cancel);
    }
}

void KeltoPageDialogs::whenDone(std::function<void()> then) {
    if (m_depth == 0) {
        // Even with no dialog open the callback is queued, so it never runs inside the caller.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then), Qt::QueuedConnection);
        return;
    }
    // An earlier callback is kept: both are wrapped into one that runs them in the order they were
    // given.
    if (m_then) {
        then = [first = std::move(m_then), second = std::move(then)] {
            first();
            second();
        };
    }
    m_then = std::move(then);
}

}  // namespace kelto
