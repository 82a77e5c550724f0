#pragma once

// The Jorv service as a child process: Node.js running the bundled service
// script, one JSON object per line on its standard streams.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "app/jorv/jorv_completer.h"
#include "app/jorv/jorv_transport.h"

namespace kelto {

class ProcessJorvTransport final : public QObject, public JorvTransport {
    Q_OBJECT
public:
    // Characters (UTF-16 units) an unfinished output line may hold.
    static constexpr qsizetype kMaxLineUnits = 33'554'432;

    // "<folder of the running executable>/../Resources/KeltoRuntime", as written.
    static QString defaultRuntimeFolder();
    // Starts "<runtime>/bin/node <runtime>/JorvRuntime/jorv/service.mjs" in
    // the runtime folder with only PATH and LANG; "JORV_NOT_BUNDLED" when
    // either file is missing.
    static QCoro::Task<std::unique_ptr<JorvTransport>> launch(QString runtimeFolder = defaultRuntimeFolder());

    ~ProcessJorvTransport() override;

    void listen(JorvTransportHandlers handlers) override;
    QCoro::Task<void> send(Json message) override;
    QCoro::Task<void> close() override;

    qint64 processId() const;

private:
    explicit ProcessJorvTransport(std::unique_ptr<QProcess> process);
    void readOutput();
    void takeLines(const QByteArray& chunk);
    void keep(const char* data, qsizetype size);
    void deliverLine(const char* data, qsizetype size);
    void breakStream(const JorvFailure& failure);
    void endStream();
    void failWrites();
    QCoro::Task<void> closeBody();

    std::unique_ptr<QProcess> m_process;
    JorvTransportHandlers m_handlers;
    static constexpr qsizetype kLongLineFrom = 1 << 20;
    static constexpr qsizetype kLongLineBytes = 3 * kMaxLineUnits;
    // The unfinished line, and its UTF-16 units so far.
    QByteArray m_line;
    qsizetype m_lineUnits = 0;
    bool m_closed = false;
    bool m_ended = false;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    std::deque<std::pair<qint64, JorvCompleter<bool>>> m_writes;
    JorvCompleter<bool> m_exited;
    std::optional<JorvCompleter<bool>> m_closing;
};

}  // namespace kelto
