#pragma once
// What the Jorv host tests share: a throwaway resource, frameworks and
// Application Support layout, calls whose answers come later, and a
// recorder of what the host sends the interface on one channel.

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "engine/json.h"
#include "engine/method_channel.h"
#include "host/kelto_jorv_remote_app.h"
#include "host/tests/channel_test_support.h"

namespace kelto::test {

class JorvFolders {
public:
    JorvFolders();
    const KeltoJorvRemoteApp::Folders& folders() const { return m_folders; }
    KeltoJorvRemoteApp::Folders& folders() { return m_folders; }
    // Links `program` (of the build's bin/) as the runtime folder's runner `name`.
    void addRunner(const QString& name, const QString& program);
    // A runner file of these bytes, executable.
    void writeRunner(const QString& name, const QByteArray& bytes);
    void addFrameworks();
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

private:
    QTemporaryDir m_dir;
    KeltoJorvRemoteApp::Folders m_folders;
};

// A call that answers later: started at once, read once it has answered.
class LaterAnswer {
public:
    LaterAnswer(Messenger& messenger, const QString& channel, const QString& method, const Json& arguments = nullptr);
    bool done() const { return m_answer->has_value(); }
    // Spins the event loop until answered (or 20 s).
    const ChannelAnswer& get();

private:
    std::shared_ptr<std::optional<ChannelAnswer>> m_answer;
};

// The interface end of one channel: records every call and answers it with
// `answer` (null by default).
class InterfaceRecorder {
public:
    struct Call {
        QString method;
        Json arguments;
    };
    InterfaceRecorder(Messenger& messenger, const QString& channel);
    std::function<QCoro::Task<Json>(const QString& method, const Json& arguments)> answer;
    std::vector<Call> calls;
    std::vector<Call> of(const QString& method) const;
};

// Sets the process up as Kelto's main does before its application exists,
// and chooses the X display when there is one (web pages need it). Call it
// from a namespace-scope initialiser; answers true.
bool prepareAsKeltoMain();

}  // namespace kelto::test
