#pragma once

// The system refused to start a runtime process; its text is what the user
// reads after "Kelto 调用失败：".

#include <QString>

#include "engine/failure.h"

namespace kelto {

class RuntimeStartFailure : public Failure {
public:
    explicit RuntimeStartFailure(QString message)
        : Failure(QStringLiteral("runtime_start_failed"), std::move(message)) {}
    QString toString() const override { return message(); }

    // The text for the system's description of a failed start of `executable`.
    static QString textFor(const QString& systemText, const QString& executable) {
        if (systemText.contains(QStringLiteral("Operation not permitted")))
            return QStringLiteral("node 启动被系统拒绝（Operation not permitted）：") + executable;
        if (systemText.contains(QStringLiteral("No such file")) || systemText.contains(QStringLiteral("not found")))
            return QStringLiteral("找不到 node 可执行文件：") + executable;
        return systemText;
    }
};

}  // namespace kelto
