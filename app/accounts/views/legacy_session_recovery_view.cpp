/*
 * Walks the user through copying old chats into the current account: list the sources, read one
 * into a snapshot, tick projects, confirm, import. The three asynchronous steps share one frame:
 * begin() refuses to start while another runs or the view is no longer current, and end() stores a
 * failure and lifts the busy state. Results are taken over only if the view still exists and is
 * still current after the wait. State lives in the members; the rebuild methods create widgets for
 * it, and refresh() then sets their ticks, enabled states and messages, so a rebuild has to be
 * followed by a refresh.
 */
#include "app/accounts/views/legacy_session_recovery_view.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_theme.h"

namespace kelto {

namespace {

using colormath::withAlpha;

// Both styles give a line of 13 * 1.35 = 17.55 px, the figure behind the row and button heights
// below.
constexpr KeltoTextStyle kBody{13, 400, 1.35};
constexpr KeltoTextStyle kLabel{13, 500, 1.35};

QFont fontOf(const KeltoTextStyle& style) { return KeltoFonts::text(style.pixelSize, style.weight); }
double lineHeightOf(const KeltoTextStyle& style) { return style.pixelSize * style.height; }

// Lays `text` out at `width` in at most `maxLines` lines, the last one cut
// with an ellipsis when more would follow; answers the lines drawn.
int paintLines(QPainter* painter, const QRectF& box, const QString& text, const KeltoTextStyle& style, int maxLines,
               const QColor& color) {
    // A null painter only measures: the same line breaking runs, nothing is drawn, and the count
    // comes back. Heights and drawing therefore agree as long as callers pass the same width,
    // style and maxLines.
    const QFont font = fontOf(style);
    const QFontMetricsF metrics(font);
    const double lineHeight = lineHeightOf(style);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line has no text length until its width is set, so this has to come before
        // textLength() is read.
        line.setLineWidth(box.width());
        // The last permitted line takes all the remaining text, not just what fits, and elidedText
        // shortens it if needed. With maxLines 1 that is the whole text at once. simplified()
        // turns line breaks in the remainder into spaces.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, box.width());
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    // The count is at least 1, so a height worked out from it never falls to zero.
    if (lines.isEmpty()) lines << QString();
    if (painter) {
        painter->setFont(font);
        painter->setPen(color);
        // Half of the difference between the style's line height and the font's own height goes
        // above the text, which centres it in its line; the value is negative when the font is
        // taller. drawText wants the baseline, hence the ascent added below.
        const double leading = (lineHeight - metrics.height()) / 2;
        for (int i = 0; i < lines.size(); ++i) {
            const double top = box.top() + i * lineHeight + leading;
            painter->drawText(QPointF(box.left(), top + metrics.ascent()), lines[i]);
        }
    }
    return int(lines.size());
}

// The theme's text button, left-aligned, its label in at most two lines.
class RecoveryTextButton : public QAbstractButton {
public:
    static constexpr int kPadX = 12, kPadY = 7;

    RecoveryTextButton(const QString& label, int maxLines, std::function<void()> onPressed, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_maxLines(maxLines) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // clicked comes from the user or click(), not from the setters that refresh() uses, so
        // updating a button can't start its action.
        connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
            if (onPressed) onPressed();
        });
    }
    void setLabel(const QString& label) {
        setText(label);
        setAccessibleName(label);
        // A new label can change the size hint, so the layout has to ask again; update() alone
        // would only repaint.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // The hint is for the label on one line; wrapping is accounted for in heightForWidth(),
        // once the real width is known.
        const double w = QFontMetricsF(fontOf(kLabel)).horizontalAdvance(text());
        return {std::max(36, int(std::ceil(w)) + 2 * kPadX),
                std::max(32, int(std::ceil(lineHeightOf(kLabel))) + 2 * kPadY)};
    }
    QSize minimumSizeHint() const override { return {36, 32}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The height of 1e6 is no limit, as paintLines() doesn't look at the box height. The width
        // is held at 1 or more for a button narrower than its padding. One line gives 18 + 14 = 32
        // px, two give 36 + 14 = 50 px.
        const int lines =
            paintLines(nullptr, QRectF(0, 0, std::max(1, width - 2 * kPadX), 1e6), text(), kLabel, m_maxLines, {});
        return std::max(32, int(std::ceil(lines * lineHeightOf(kLabel))) + 2 * kPadY);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isEnabled() && (underMouse() || isDown()))
            KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(
                                                rect(), 6, withAlpha(KeltoColors::inkMuted(), isDown() ? 0.12 : 0.08)));
        const QColor color = isEnabled() ? KeltoColors::inkMuted() : withAlpha(KeltoColors::ink(), 0.38);
        const QRectF box = QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY);
        // Measured first so that the text can be centred vertically: in a 50 px button the box is
        // 36 px high, two lines take 35.1 px, and drawing starts 0.45 px lower.
        const int lines = paintLines(nullptr, box, text(), kLabel, m_maxLines, color);
        const double textHeight = lines * lineHeightOf(kLabel);
        paintLines(&painter, box.adjusted(0, (box.height() - textHeight) / 2, 0, 0), text(), kLabel, m_maxLines, color);
    }

private:
    int m_maxLines;
};

// A row with a leading check box, a title and an optional subtitle, each in
// at most two lines; a tap anywhere on the row ticks or unticks it.
class RecoveryCheckRow : public QAbstractButton {
public:
    static constexpr int kBox = 18, kGap = 16, kPadY = 8;

    RecoveryCheckRow(const QString& title, std::optional<QString> subtitle, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_subtitle(std::move(subtitle)) {
        setText(title);
        setAccessibleName(title);
        // A click flips the check mark by itself before clicked is emitted; the view's handler
        // then stores the new state, and refresh() sets the row from that state again.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    const std::optional<QString>& subtitle() const { return m_subtitle; }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QRectF text(0, 0, std::max(1, width - kBox - kGap), 1e6);
        // Title and subtitle are counted separately and each may take two lines. One line each
        // gives 35.1, rounded up to 36, plus 16 of padding = 52 px; two lines each give 71 + 16 =
        // 87 px. Without a subtitle, one line needs 18 px, just the height of the box.
        double h = paintLines(nullptr, text, this->text(), kBody, 2, {}) * lineHeightOf(kBody);
        if (m_subtitle) h += paintLines(nullptr, text, *m_subtitle, kBody, 2, {}) * lineHeightOf(kBody);
        return std::max(kBox, int(std::ceil(h))) + 2 * kPadY;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double alpha = isEnabled() ? 1.0 : 0.38;
        const QRectF box(0, (height() - kBox) / 2.0, kBox, kBox);
        const QColor ink = withAlpha(KeltoColors::ink(), alpha);
        if (isChecked()) {
            KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(box, 3, ink));
            QPen pen(KeltoColors::paperSoft(), 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            const QPointF o = box.topLeft();
            // The three points of the tick are offsets within the 18 px box, so they have to
            // change along with kBox.
            painter.drawPolyline(QPolygonF{o + QPointF(4.5, 9.5), o + QPointF(7.5, 12.5), o + QPointF(13.5, 5.5)});
        } else {
            KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(box, 3, Qt::transparent,
                                                                    withAlpha(KeltoColors::inkMuted(), alpha), 2));
        }
        const double x = kBox + kGap;
        const double w = width() - x;
        const QRectF measure(x, 0, w, 1e6);
        // Measured at the same width as in heightForWidth(), so the title and subtitle fill the
        // height the layout gave the row.
        const int titleLines = paintLines(nullptr, measure, text(), kBody, 2, {});
        const int subLines = m_subtitle ? paintLines(nullptr, measure, *m_subtitle, kBody, 2, {}) : 0;
        // The two texts are centred as one block, and the subtitle starts right below however many
        // lines the title took.
        double top = (height() - (titleLines + subLines) * lineHeightOf(kBody)) / 2;
        paintLines(&painter, QRectF(x, top, w, 1e6), text(), kBody, 2, ink);
        if (m_subtitle) {
            top += titleLines * lineHeightOf(kBody);
            paintLines(&painter, QRectF(x, top, w, 1e6), *m_subtitle, kBody, 2,
                       withAlpha(KeltoColors::inkMuted(), alpha));
        }
    }

private:
    std::optional<QString> m_subtitle;
};

class RecoveryDivider : public QWidget {
public:
    explicit RecoveryDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is read at each paint, so the divider needs no handling of its own for an
        // appearance change.
        painter.fillRect(rect(), withAlpha(KeltoColors::inkFaint(), 0.16));
    }
};

// A wrapped text in the theme's ink (or `color`), read again when the
// appearance changes: under the app's style sheet a label's palette is not
// the one its parents were given.
class RecoveryLabel : public QLabel {
public:
    RecoveryLabel(const QString& text, int weight, std::function<QColor()> color)
        : QLabel(text), m_color(std::move(color)) {
        setWordWrap(true);
        setFont(KeltoFonts::text(13, weight));
        // The colour function is called here, during construction, and again on each appearance
        // change, so whatever it refers to has to live as long as the label.
        applyColor();
    }
    QColor color() const { return m_color(); }
    void applyColor() {
        const QColor c = m_color();
        setStyleSheet(
            QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()));
    }

protected:
    bool event(QEvent* event) override {
        // Setting the style sheet sends other events to the label, not this type, so the call
        // doesn't trigger itself.
        if (event->type() == KeltoAppearanceScope::changeEventType()) applyColor();
        return QLabel::event(event);
    }

private:
    std::function<QColor()> m_color;
};

QLabel* textLabel(const QString& text, int weight = 400, std::function<QColor()> color = nullptr) {
    // An empty colour function falls back to the theme's surface ink.
    return new RecoveryLabel(
        text, weight, color ? std::move(color) : [] { return KeltoTheme::onSurface(); });
}

// A fixed-height scrolling list on a transparent ground.
QScrollArea* listArea(int height, QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(height);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which lets long labels wrap instead of
    // running out sideways, where there is no scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport lies between the scroll area and its content, so the second selector goes two
    // levels down to reach the content.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the content, whose layout has to be set before this call,
    // as the callers do.
    scroll->setWidget(content);
    return scroll;
}

void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The widgets live on until the event loop deletes them, while the layout items are freed
        // at once because takeAt() gives them up. Callers drop their own pointers to these widgets
        // right after clearing, so refresh() doesn't touch one that is about to go.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Used for exceptions other than LegacyRecoveryFailure, which brings its own message.
const QString kGenericFailure = QStringLiteral("恢复未完成，原记录没有被删除。请重试。");

}  // namespace

LegacySessionRecoveryView::LegacySessionRecoveryView(LegacySessionRecovery recovery, QString targetLabel,
                                                     std::function<bool()> isCurrent, ImportAction onImport,
                                                     QWidget* parent)
    : QWidget(parent),
      m_recovery(std::move(recovery)),
      m_targetLabel(std::move(targetLabel)),
      m_isCurrent(std::move(isCurrent)),
      m_onImport(std::move(onImport)) {
    setObjectName(QStringLiteral("legacy-session-recovery"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* target = textLabel(QStringLiteral("导入到：") + m_targetLabel);
    target->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(target);
    m_listButton = new RecoveryTextButton(QStringLiteral("查看旧记录"), 1, [this] { auto run = listSources(); });
    column->addWidget(m_listButton, 0, Qt::AlignLeft);
    column->addWidget(textLabel(QStringLiteral("旧版记录恢复"), 600));
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral(
        "旧版没有记录完整的账号归属。请核对来源，再将所选聊天复制到当前账号。原文件保留，不会自动合并。")));
    column->addSpacing(8);

    // The sources and the snapshot have separate areas, so picking another source rebuilds the
    // lower one without disturbing the list above it.
    m_sourcesArea = new QWidget;
    m_sourcesLayout = new QVBoxLayout(m_sourcesArea);
    m_sourcesLayout->setContentsMargins(0, 0, 0, 0);
    m_sourcesLayout->setSpacing(0);
    column->addWidget(m_sourcesArea);
    m_snapshotArea = new QWidget;
    m_snapshotLayout = new QVBoxLayout(m_snapshotArea);
    m_snapshotLayout->setContentsMargins(0, 0, 0, 0);
    m_snapshotLayout->setSpacing(0);
    column->addWidget(m_snapshotArea);

    m_busyLabel = textLabel(QStringLiteral("正在处理本地记录…"));
    m_busyLabel->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_busyLabel);
    m_errorLabel = textLabel(QString(), 400, [] { return KeltoColors::danger(); });
    column->addWidget(m_errorLabel);
    m_noticeLabel = textLabel(QString());
    column->addWidget(m_noticeLabel);
    column->addStretch(1);
    // Hides the busy, error and notice labels, which are empty or idle at this point. The
    // changed() it emits reaches nobody yet, as no one can have connected.
    refresh();
}

LegacySessionRecoveryView::~LegacySessionRecoveryView() = default;

bool LegacySessionRecoveryView::begin() {
    // An empty m_isCurrent counts as not current. Since nothing starts without passing this test,
    // end() and the code after each wait can call it unchecked.
    if (m_busy || !m_isCurrent || !m_isCurrent()) return false;
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    refresh();
    return true;
}

void LegacySessionRecoveryView::end(const std::optional<QString>& failure) {
    // A failure that arrives after the view stopped being current is dropped, but the busy state
    // is lifted either way; otherwise the controls would stay disabled.
    if (failure && m_isCurrent()) m_error = *failure;
    m_busy = false;
    refresh();
}

QCoro::Task<void> LegacySessionRecoveryView::listSources() {
    if (!begin()) co_return;
    // The view can be deleted while the coroutine waits, so after co_await members are reached
    // through this guarded pointer, never through this.
    QPointer<LegacySessionRecoveryView> self(this);
    std::optional<QString> failure;
    try {
        auto listing = m_recovery.listSources();
        QList<LegacySessionSource> sources = co_await listing;
        if (!self) co_return;
        if (self->m_isCurrent()) {
            self->m_sources = std::move(sources);
            // A new listing makes the old snapshot, its ticks and the confirmation void, so they
            // go together. If listing fails, none of this runs and the previous state stays on
            // screen.
            self->m_snapshot.reset();
            self->m_ticked.clear();
            self->m_confirmed = false;
            self->rebuildSources();
            self->rebuildSnapshot();
        }
    } catch (const LegacyRecoveryFailure& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = kGenericFailure;
    }
    if (self) self->end(failure);
}

// The source is taken by value, so it stays valid in the coroutine even if the button that
// supplied it is deleted during the wait.
QCoro::Task<void> LegacySessionRecoveryView::pickSource(LegacySessionSource source) {
    if (!begin()) co_return;
    QPointer<LegacySessionRecoveryView> self(this);
    std::optional<QString> failure;
    try {
        auto reading = m_recovery.read(source);
        LegacySessionSnapshot snapshot = co_await reading;
        if (!self) co_return;
        if (self->m_isCurrent()) {
            self->m_snapshot = std::move(snapshot);
            // Ticks are project ids of the previous snapshot and mean nothing for this one.
            self->m_ticked.clear();
            self->m_confirmed = false;
            self->rebuildSnapshot();
        }
    } catch (const LegacyRecoveryFailure& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = kGenericFailure;
    }
    if (self) self->end(failure);
}

void LegacySessionRecoveryView::selectAll() {
    // m_snapshot is set only after begin() has found a usable m_isCurrent, so testing it first
    // keeps the call at the end valid. The other two setters rely on the same order.
    if (m_busy || !m_snapshot || !m_isCurrent()) return;
    m_error.clear();
    m_notice.clear();
    for (const LocalProjectSession& project : m_snapshot->projects) m_ticked.insert(project.id);
    // Changing the selection withdraws the confirmation, so the user confirms exactly the set that
    // is imported.
    m_confirmed = false;
    refresh();
}

void LegacySessionRecoveryView::setTicked(const QString& projectId, bool ticked) {
    if (m_busy || !m_snapshot || !m_isCurrent()) return;
    if (ticked) {
        m_ticked.insert(projectId);
    } else {
        m_ticked.remove(projectId);
    }
    m_confirmed = false;
    refresh();
}

void LegacySessionRecoveryView::setConfirmed(bool confirmed) {
    if (m_busy || !m_snapshot || !m_isCurrent()) return;
    m_confirmed = confirmed;
    refresh();
}

QCoro::Task<void> LegacySessionRecoveryView::confirmImport() {
    // Tested before begin(), so a call that isn't ready leaves the current messages in place. The
    // button is disabled in the same cases, but this method doesn't depend on it.
    if (!m_snapshot || !m_confirmed || m_ticked.isEmpty()) co_return;
    if (!begin()) co_return;
    QPointer<LegacySessionRecoveryView> self(this);
    // Both copies live in the coroutine, so they outlast the view if it is deleted during the
    // import.
    const LegacySessionSnapshot snapshot = *m_snapshot;
    const QSet<QString> ids = m_ticked;
    std::optional<QString> failure;
    try {
        auto importing = m_onImport(snapshot, ids);
        const int count = co_await importing;
        if (!self) co_return;
        if (self->m_isCurrent()) {
            self->m_notice = QStringLiteral("已恢复 %1 个对话，原文件保留。重复导入不会覆盖现有记录。").arg(count);
            // The ticks stay but the confirmation goes, so importing the same projects again takes
            // a fresh confirmation. After a failure both stay, ready for another try.
            self->m_confirmed = false;
        }
    } catch (const LegacyRecoveryFailure& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = kGenericFailure;
    }
    if (self) self->end(failure);
}

void LegacySessionRecoveryView::rebuildSources() {
    clearLayout(m_sourcesLayout);
    m_sourceButtons.clear();
    // Unset means nothing has been listed yet and shows nothing; an empty list means a search
    // found nothing and shows a message.
    if (!m_sources) return;
    if (m_sources->isEmpty()) {
        m_sourcesLayout->addWidget(
            textLabel(QStringLiteral("没有找到可恢复的旧版聊天文件。原生参考版的数据不会自动导入。")));
        return;
    }
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->setAlignment(Qt::AlignTop);
    for (const LegacySessionSource& source : *m_sources) {
        // Each button holds its own copy of the source, independent of m_sources, which a later
        // listing replaces.
        auto* button = new RecoveryTextButton(source.label(), 2, [this, source] { auto run = pickSource(source); });
        button->setObjectName(QStringLiteral("legacy-source"));
        rows->addWidget(button);
        m_sourceButtons << button;
    }
    m_sourcesLayout->addWidget(listArea(140, content));
}

void LegacySessionRecoveryView::rebuildSnapshot() {
    clearLayout(m_snapshotLayout);
    // These point to widgets that were just scheduled for deletion. They stay null without a
    // snapshot, which is why refresh() tests them.
    m_projectRows.clear();
    m_selectAllButton = nullptr;
    m_confirmRow = nullptr;
    m_confirmButton = nullptr;
    if (!m_snapshot) return;
    m_snapshotLayout->addWidget(
        textLabel(QStringLiteral("%1 · %2 个对话").arg(m_snapshot->source.label()).arg(m_snapshot->projects.size())));
    m_selectAllButton = new RecoveryTextButton(QStringLiteral("选择全部对话"), 1, [this] { selectAll(); });
    m_snapshotLayout->addWidget(m_selectAllButton, 0, Qt::AlignLeft);
    m_snapshotLayout->addWidget(new RecoveryDivider);
    if (m_snapshot->projects.isEmpty()) {
        m_snapshotLayout->addWidget(textLabel(QStringLiteral("这份文件没有可恢复的对话。")));
    } else {
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->setAlignment(Qt::AlignTop);
        for (const LocalProjectSession& project : m_snapshot->projects) {
            const QString title = project.title.value_or(QStringLiteral("未命名对话"));
            // The latest message serves as the subtitle to help tell projects apart, above all
            // untitled ones.
            const QString subtitle =
                project.messages.isEmpty() ? QStringLiteral("没有聊天内容") : project.messages.last().text;
            auto* row = new RecoveryCheckRow(title, subtitle);
            row->setObjectName(QStringLiteral("legacy-project"));
            const QString id = project.id;
            connect(row, &QAbstractButton::clicked, this, [this, id](bool on) { setTicked(id, on); });
            rows->addWidget(row);
            // Rows are stored in the order of the projects, and refresh() pairs the two by index,
            // so no project may be skipped here.
            m_projectRows << row;
        }
        m_snapshotLayout->addWidget(listArea(260, content));
    }
    // The confirm row and button are made even for a snapshot without projects; with nothing to
    // tick, refresh() keeps the button disabled.
    m_confirmRow = new RecoveryCheckRow(QStringLiteral("我已核对来源，确认将所选记录导入当前账号"), std::nullopt);
    m_confirmRow->setObjectName(QStringLiteral("legacy-confirm-source"));
    connect(m_confirmRow, &QAbstractButton::clicked, this, [this](bool on) { setConfirmed(on); });
    m_snapshotLayout->addWidget(m_confirmRow);
    m_confirmButton =
        new RecoveryTextButton(QStringLiteral("确认恢复所选对话"), 1, [this] { auto run = confirmImport(); });
    m_confirmButton->setObjectName(QStringLiteral("legacy-confirm-import"));
    m_snapshotLayout->addWidget(m_confirmButton, 0, Qt::AlignLeft);
}

void LegacySessionRecoveryView::refresh() {
    // The constructor creates this button as a RecoveryTextButton, so the cast holds; setLabel()
    // is not part of QAbstractButton.
    static_cast<RecoveryTextButton*>(m_listButton)
        ->setLabel(m_sources ? QStringLiteral("刷新旧记录") : QStringLiteral("查看旧记录"));
    m_listButton->setEnabled(!m_busy);
    for (QAbstractButton* button : m_sourceButtons) button->setEnabled(!m_busy);
    if (m_selectAllButton) m_selectAllButton->setEnabled(!m_busy);
    if (m_snapshot) {
        for (qsizetype i = 0; i < m_projectRows.size() && i < m_snapshot->projects.size(); ++i) {
            m_projectRows[i]->setEnabled(!m_busy);
            // setChecked() doesn't emit clicked, so setting the rows here doesn't run setTicked()
            // again. Ticks go by id, so rows with equal ids show the same state.
            m_projectRows[i]->setChecked(m_ticked.contains(m_snapshot->projects[i].id));
        }
    }
    if (m_confirmRow) {
        m_confirmRow->setEnabled(!m_busy);
        m_confirmRow->setChecked(m_confirmed);
    }
    // The same conditions as in confirmImport(), plus not being busy, which begin() tests there.
    if (m_confirmButton) m_confirmButton->setEnabled(!m_busy && m_confirmed && !m_ticked.isEmpty());
    m_busyLabel->setVisible(m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_noticeLabel->setText(m_notice);
    m_noticeLabel->setVisible(!m_notice.isEmpty());
    // Emitted on every refresh, even if nothing differs, and after the widgets are up to date.
    emit changed();
}

}  // namespace kelto
