/*
 * Shows a dark panel with a title, an explanation and two buttons, one to retry start-up and one
 * to quit. The buttons sit in a column that is placed by hand at construction and again on each
 * resize. The retry button and the Return and Enter keys lead to the same callback, which show()
 * ties to the window through a weak pointer.
 */
#include "host/kelto_startup_block_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "host/main_flutter_window.h"

#include <algorithm>

namespace kelto {

namespace {
// Maps 0 to 1 onto 0 to 255, rounded: 0.075 gives 19 and 0.82 gives 209.
QColor grey(double white) {
    const int v = qRound(white * 255);
    return QColor(v, v, v);
}
}  // namespace

KeltoStartupBlockViewController::KeltoStartupBlockViewController(QString explanation, std::function<void()> retry,
                                                                 QWidget* parent)
    : QWidget(parent), m_explanation(std::move(explanation)), m_retry(std::move(retry)) {
    setObjectName(QStringLiteral("KeltoStartupBlockView"));
    // Without this a child widget does not paint its own Window colour, and the parent would show
    // through.
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, grey(0.075));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Button, grey(0.22));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);
    // Lets the view itself take the keyboard focus, which keyPressEvent() depends on.
    setFocusPolicy(Qt::StrongFocus);

    auto* title = new QLabel(QStringLiteral("Kelto 暂未启动"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);

    auto* text = new QLabel(m_explanation);
    text->setObjectName(QStringLiteral("explanation"));
    text->setWordWrap(true);
    // Characters that look like markup appear as written and are not interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont textFont = text->font();
    textFont.setPixelSize(14);
    text->setFont(textFont);
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, grey(0.82));
    text->setPalette(textPalette);

    m_retryButton = new QPushButton(QStringLiteral("重试启动"));
    m_quitButton = new QPushButton(QStringLiteral("退出本次启动"));
    QPalette quitPalette = m_quitButton->palette();
    quitPalette.setColor(QPalette::ButtonText, grey(0.92));
    m_quitButton->setPalette(quitPalette);
    connect(m_retryButton, &QPushButton::clicked, this, &KeltoStartupBlockViewController::retryStartup);
    connect(m_quitButton, &QPushButton::clicked, this, &KeltoStartupBlockViewController::quitThisInstance);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_retryButton);
    buttons->addWidget(m_quitButton);
    buttons->addStretch();

    // Placed by fitColumn(): a layout would make its width the view's minimum.
    auto* stack = new QWidget(this);
    stack->setObjectName(QStringLiteral("column"));
    m_column = stack;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(title);
    column->addWidget(text);
    column->addLayout(buttons);

    // Must come after the column is filled, as its height is computed from the contents. From here
    // on resizeEvent() can rely on m_column being set.
    fitColumn();
}

// The width is the view's less both margins, capped at the maximum and never negative. A view 800
// wide gives min(560, 736) = 560 at x 120; one 400 wide gives 336 at x 32; one 50 wide gives 0.
void KeltoStartupBlockViewController::fitColumn() {
    // Centred, as wide as the view allows up to the maximum, and as high as
    // the wrapped explanation needs at that width.
    const int w = std::max(0, std::min(kColumnMaxWidth, width() - 2 * kColumnMargin));
    // A negative answer means the height does not depend on the width, and the size hint is used.
    const int forWidth = m_column->heightForWidth(w);
    const int h = forWidth >= 0 ? forWidth : m_column->sizeHint().height();
    m_column->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void KeltoStartupBlockViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumn();
}

void KeltoStartupBlockViewController::retryStartup() {
    // The retry may replace this view; keep the call-back alive meanwhile.
    auto retry = m_retry;
    // The callback may be empty, and then a retry does nothing. No member is touched after the
    // call, since the view may be gone by then.
    if (retry) retry();
}

void KeltoStartupBlockViewController::quitThisInstance() { QCoreApplication::quit(); }

void KeltoStartupBlockViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops it from travelling on to the parent widget.
        event->accept();
        retryStartup();
        return;
    }
    QWidget::keyPressEvent(event);
}

// `window` must not be null: it is used directly here, and only the later retry checks whether it
// still exists.
void KeltoStartupBlockViewController::show(MainFlutterWindow* window, const QString& explanation) {
    QPointer<MainFlutterWindow> weak(window);
    auto* view = new KeltoStartupBlockViewController(explanation, [weak] {
        if (weak) weak->startFlutterIfAllowed();
    });
    window->setBlockView(view);
    // Focus is set once the view is in the window, so that Return can retry without a click first.
    view->setFocus();
}

}  // namespace kelto
