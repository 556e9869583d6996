#pragma once
// A loopback stand-in for the Telegram Bot API on the tests' HTTPS peer,
// with the certificate of a test authority. It knows the bot tokens it is
// given and answers, as the service does:
//
// - getMe with the bot (id BotId, user name "lampbot");
// - getUpdates as a long poll: the updates pushed with an id at or above the
//   highest offset asked for so far (lower ones are confirmed and gone), at
//   once when there are any, else when the next one is pushed (or, with no
//   push, after the poll's "timeout" seconds, with none);
// - sendMessage and editMessageText with the message (ids from 100 up),
//   answerCallbackQuery with true, getFile and file downloads of the files
//   added;
// - an unknown token with 401, an unknown method with 404.
//
// answerNext() replaces the next answer to a method (HTTP 400, 403, 429
// with retry_after, 500, silence, a dropped connection); setDown() drops
// every request while it holds. Every request is kept by the peer with its
// multipart fields.
//
// Runs on the test's thread.

#include <common/httppeer.h>
#include <common/testcertificates.h>
#include <common/testwait.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTimer>

class BotApiMock : public QObject
{
public:
    static constexpr qint64 BotId = 5550001;

    BotApiMock(const QStringList &tokens, const TestCertificates &certificates)
        : m_tokens(tokens)
    {
        m_peer.setHandler([this](const HttpPeer::Request &r) { return handle(r); });
        m_listening = m_peer.listen(certificates);
    }

    bool isListening() const { return m_listening; }
    QString apiRoot() const { return m_peer.baseUrl(); }
    HttpPeer &peer() { return m_peer; }

    // Updates as the service sends them.
    static QJsonObject message(qint64 updateId, qint64 chat, qint64 from, const QString &firstName,
                               const QString &text, qint64 messageId = 0)
    {
        QJsonObject message{{"message_id", messageId ? messageId : 1000 + updateId},
                            {"from", QJsonObject{{"id", from}, {"is_bot", false}, {"first_name", firstName}}},
                            {"chat", QJsonObject{{"id", chat}, {"type", chat < 0 ? "group" : "private"}}},
                            {"date", 1718326540}};
        if (!text.isNull())
            message.insert("text", text);
        return QJsonObject{{"update_id", updateId}, {"message", message}};
    }
    static QJsonObject callback(qint64 updateId, const QString &id, qint64 chat, qint64 from,
                                qint64 messageId, const QString &messageText, const QString &data)
    {
        const QJsonObject held{{"message_id", messageId},
                               {"from", QJsonObject{{"id", BotId}, {"is_bot", true}, {"first_name", "Lamp"}}},
                               {"chat", QJsonObject{{"id", chat}, {"type", chat < 0 ? "group" : "private"}}},
                               {"date", 1718326540},
                               {"text", messageText}};
        return QJsonObject{
            {"update_id", updateId},
            {"callback_query",
             QJsonObject{{"id", id},
                         {"from", QJsonObject{{"id", from}, {"is_bot", false}, {"first_name", "Presser"}}},
                         {"message", held},
                         {"chat_instance", "1"},
                         {"data", data}}}};
    }
    // An error answer of the service.
    static HttpPeer::Answer error(int status, const QString &description, int retryAfter = 0)
    {
        QJsonObject body{{"ok", false}, {"error_code", status}, {"description", description}};
        if (retryAfter > 0)
            body.insert("parameters", QJsonObject{{"retry_after", retryAfter}});
        HttpPeer::Answer a;
        a.status = status;
        a.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return a;
    }
    static HttpPeer::Answer body(const QByteArray &text, int status = 200)
    {
        HttpPeer::Answer a;
        a.status = status;
        a.body = text;
        return a;
    }

    // The next poll gets the update; a held poll is answered at once.
    void push(const QJsonObject &update)
    {
        m_updates.append(update);
        answerHeldPoll();
    }
    // The held poll gets an empty batch, as when the service's hold ends.
    bool releasePoll()
    {
        const int id = m_heldPoll;
        m_heldPoll = -1;
        return id >= 0 && m_peer.respond(id, result(QJsonArray()));
    }
    bool pollHeld() const { return m_heldPoll >= 0 && m_peer.held().contains(m_heldPoll); }
    // While down, every request's connection is dropped unanswered.
    void setDown(bool down) { m_down = down; }
    // Replaces the next answer to method; several are used in order.
    void answerNext(const QString &method, const HttpPeer::Answer &answer) { m_next[method].append(answer); }
    void addFile(const QString &fileId, const QString &path, const QByteArray &data)
    {
        m_files.insert(fileId, qMakePair(path, data));
    }

    // The method of each request in order ("file" for a download, "?" for
    // another path).
    QStringList methods() const
    {
        QStringList list;
        for (const HttpPeer::Request &r : m_peer.requests())
            list.append(methodOf(r));
        return list;
    }
    QList<HttpPeer::Request> calls(const QString &method) const
    {
        QList<HttpPeer::Request> list;
        for (const HttpPeer::Request &r : m_peer.requests())
            if (methodOf(r) == method)
                list.append(r);
        return list;
    }
    bool waitForCalls(const QString &method, int count, int timeoutMs = 10000) const
    {
        return waitUntil([&] { return calls(method).size() >= count; }, timeoutMs);
    }
    // The "text" fields of the sendMessage requests to chat, in order.
    QStringList texts(qint64 chat) const
    {
        QStringList list;
        for (const HttpPeer::Request &r : calls(QStringLiteral("sendMessage")))
            if (r.field(QStringLiteral("chat_id")) == QString::number(chat))
                list.append(r.field(QStringLiteral("text")));
        return list;
    }
    // The highest offset a poll asked with.
    qint64 confirmed() const { return m_confirmed; }

private:
    QString methodOf(const HttpPeer::Request &r) const
    {
        const QString path = QString::fromUtf8(r.path());
        for (const QString &token : m_tokens) {
            if (path.startsWith(QLatin1String("/bot") + token + QLatin1Char('/')))
                return path.section(QLatin1Char('/'), 2);
            if (path.startsWith(QLatin1String("/file/bot") + token + QLatin1Char('/')))
                return QStringLiteral("file");
        }
        return QStringLiteral("?");
    }

    static HttpPeer::Answer result(const QJsonValue &value)
    {
        HttpPeer::Answer a;
        a.body = QJsonDocument(QJsonObject{{"ok", true}, {"result", value}}).toJson(QJsonDocument::Compact);
        return a;
    }

    QJsonArray pending() const
    {
        QJsonArray batch;
        for (const QJsonObject &u : m_updates)
            if (u.value("update_id").toVariant().toLongLong() >= m_confirmed)
                batch.append(u);
        return batch;
    }

    void answerHeldPoll()
    {
        if (m_heldPoll < 0 || pending().isEmpty())
            return;
        const int id = m_heldPoll;
        m_heldPoll = -1;
        m_peer.respond(id, result(pending()));
    }

    QJsonObject sentMessage(const HttpPeer::Request &r, qint64 messageId)
    {
        return QJsonObject{
            {"message_id", messageId},
            {"from", QJsonObject{{"id", BotId}, {"is_bot", true}, {"first_name", "Lamp"}}},
            {"chat", QJsonObject{{"id", r.field("chat_id").toLongLong()}, {"type", "private"}}},
            {"date", QDateTime::currentSecsSinceEpoch()},
            {"text", r.field("text")}};
    }

    HttpPeer::Answer handle(const HttpPeer::Request &r)
    {
        if (m_down)
            return HttpPeer::Answer::dropped();
        const QString method = methodOf(r);
        if (method == QLatin1String("?"))
            return error(401, QStringLiteral("Unauthorized"));
        if (!m_next.value(method).isEmpty())
            return m_next[method].takeFirst();
        if (method == QLatin1String("file")) {
            for (const auto &file : qAsConst(m_files))
                if (r.path().endsWith('/' + file.first.toUtf8()))
                    return body(file.second);
            return error(404, QStringLiteral("Not Found"));
        }
        if (r.method != "POST")
            return error(405, QStringLiteral("Method Not Allowed"));
        if (method == QLatin1String("getMe"))
            return result(QJsonObject{
                {"id", BotId}, {"is_bot", true}, {"first_name", "Lamp"}, {"username", "lampbot"}});
        if (method == QLatin1String("getUpdates")) {
            m_confirmed = qMax(m_confirmed, r.field("offset").toLongLong());
            if (!pending().isEmpty())
                return result(pending());
            m_heldPoll = r.id;
            const int id = r.id;
            QTimer::singleShot(qBound(0, r.field("timeout").toInt(), 50) * 1000, this, [this, id] {
                if (m_heldPoll == id)
                    releasePoll();
            });
            return HttpPeer::Answer::held();
        }
        if (method == QLatin1String("sendMessage"))
            return result(sentMessage(r, m_nextMessageId++));
        if (method == QLatin1String("editMessageText"))
            return result(sentMessage(r, r.field("message_id").toLongLong()));
        if (method == QLatin1String("answerCallbackQuery"))
            return result(true);
        if (method == QLatin1String("getFile")) {
            const QString id = r.field("file_id");
            if (!m_files.contains(id))
                return error(400, QStringLiteral("Bad Request: invalid file_id"));
            return result(QJsonObject{{"file_id", id},
                                      {"file_unique_id", "u" + id},
                                      {"file_size", m_files.value(id).second.size()},
                                      {"file_path", m_files.value(id).first}});
        }
        return error(404, QStringLiteral("Not Found: method not found"));
    }

    HttpPeer m_peer;
    QStringList m_tokens;
    bool m_listening = false;
    bool m_down = false;
    QList<QJsonObject> m_updates;
    qint64 m_confirmed = 0;
    int m_heldPoll = -1;
    qint64 m_nextMessageId = 100;
    QMap<QString, QList<HttpPeer::Answer>> m_next;
    QMap<QString, QPair<QString, QByteArray>> m_files;
};
