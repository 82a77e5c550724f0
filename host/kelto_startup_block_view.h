#pragma once
// What the window shows instead of the interface when admission is refused.

#include <QWidget>

#include <functional>

class QPushButton;

namespace kelto {

class MainFlutterWindow;

class KeltoStartupBlockViewController : public QWidget {
    Q_OBJECT
public:
    KeltoStartupBlockViewController(QString explanation, std::function<void()> retry, QWidget* parent = nullptr);

    const QString& explanation() const { return m_explanation; }
    QPushButton* retryButton() const { return m_retryButton; }
    QPushButton* quitButton() const { return m_quitButton; }

    void retryStartup();
    void quitThisInstance();

    // Makes a block view the window's content; its retry runs start-up again
    // on the window while it still exists.
    static void show(MainFlutterWindow* window, const QString& explanation);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_explanation;
    std::function<void()> m_retry;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_quitButton = nullptr;
};

}  // namespace kelto
