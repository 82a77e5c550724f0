#pragma once

// The thinking line of the process stream: the reasoning row with the
// entry's detail (else its text), when thinking began and whether it still
// runs. The row itself comes from a factory, so the timeline's reasoning row
// can take the place of the plain one kept here.

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/conversation/process_stream_entry.h"

namespace kelto {

// What a reasoning row shows; set again when the entry changes.
class ReasoningRowView {
public:
    virtual ~ReasoningRowView() = default;
    virtual QWidget* widget() = 0;
    virtual void setReasoning(const QString& text, const std::optional<QDateTime>& startedAt, bool inProgress) = 0;
};

using ReasoningRowFactory = std::function<ReasoningRowView*(QWidget* parent)>;

class ThinkingProcessText : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingProcessText(const ProcessStreamEntry& entry, QWidget* parent = nullptr);
    ~ThinkingProcessText() override;

    void setEntry(const ProcessStreamEntry& entry);

    // The row's text: the detail, or the text when the detail is empty.
    static QString reasoningTextFor(const ProcessStreamEntry& entry);

    // Replaces the plain row for every later line (nullptr restores it).
    static void setReasoningRowFactory(ReasoningRowFactory factory);

    ReasoningRowView* row() const { return m_row; }

private:
    ReasoningRowView* m_row = nullptr;
};

// The plain reasoning row: its text in inkDim while thinking runs, inkFaint
// once it ended.
class PlainReasoningRow final : public QWidget, public ReasoningRowView {
    Q_OBJECT
public:
    explicit PlainReasoningRow(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void setReasoning(const QString& text, const std::optional<QDateTime>& startedAt, bool inProgress) override;

    QString text() const { return m_text; }
    bool inProgress() const { return m_inProgress; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_inProgress = false;
};

}  // namespace kelto
