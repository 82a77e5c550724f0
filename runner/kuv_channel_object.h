#pragma once

// The one object a web guest page's isolated world reaches over its web
// channel: the relay of the main world's posts. The page's own scripts
// never see it.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace kelto {

class KuvChannelObject final : public QObject {
    Q_OBJECT

public:
    // (handler, nonce, body as JSON text).
    using OnPost = std::function<void(const QString& handler, const QString& nonce, const QByteArray& body)>;

    KuvChannelObject(OnPost onPost, QObject* parent = nullptr);
    ~KuvChannelObject() override;

    // `message` is the JSON text [handler, nonce, body]; anything else is dropped.
    Q_INVOKABLE void post(const QString& message);

private:
    OnPost m_onPost;
};

}  // namespace kelto
