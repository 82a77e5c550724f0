#pragma once

// A page's alert, confirm and prompt. Qt asks for the answer synchronously,
// so each dialog is a window-modal message box on the main window, waited
// for in a local event loop. Closing the tab or the host meanwhile closes
// the dialog with the dismissed answer; whoever deletes the page waits for
// `whenDone`, because the page's call is still on the stack until the loop
// has returned.

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace kelto {

class KeltoPageDialogs {
public:
    enum class Kind { Alert, Confirm, Prompt };

    // The window to show on; none shows the dialog application-modal.
    explicit KeltoPageDialogs(std::function<QWidget*()> window);
    ~KeltoPageDialogs();
    KeltoPageDialogs(const KeltoPageDialogs&) = delete;
    KeltoPageDialogs& operator=(const KeltoPageDialogs&) = delete;

    void alert(const QUrl& origin, const QString& message);
    // True only when "好" closed it.
    bool confirm(const QUrl& origin, const QString& message);
    // The field's text when "好" closed it, else none.
    std::optional<QString> prompt(const QUrl& origin, const QString& message, const QString& defaultText);

    bool running() const { return m_depth > 0; }
    // Closes every open dialog as dismissed.
    void dismissAll();
    // Runs `then` on a later turn once no dialog's loop is on the stack.
    void whenDone(std::function<void()> then);

    // The dialog as shown, in the desktop's colour scheme: the origin's
    // host (or "网页") above the page's text, "好" (and "取消"), and for a
    // prompt a 250 × 24 field holding `defaultText`.
    static std::unique_ptr<QMessageBox> build(QWidget* parent, Kind kind, const QUrl& origin, const QString& message,
                                              const QString& defaultText = {});

private:
    struct Answer {
        bool accepted = false;
        QString text;
    };
    Answer run(Kind kind, const QUrl& origin, const QString& message, const QString& defaultText);

    std::function<QWidget*()> m_window;
    QList<QPointer<QMessageBox>> m_open;
    int m_depth = 0;
    std::function<void()> m_then;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelto
