#pragma once
// The client of the Telegram Bot API under the server's Telegram bot.
//
// Every request is an HTTPS POST with a multipart form body to the method
// base (API root + "/bot" + token + "/") followed by the method name. The
// client runs one request chain: one tracked request in flight at a time
// ("getMe" until the token passes; then, after every answer, pending file
// downloads, the queued sends one by one in order, then a new long poll
// "getUpdates"). Queuing a send aborts a running long poll, which is
// harmless: updates are confirmed only by the offset of the next poll.
// Broadcasts go out untracked beside the chain.
//
// Failures: a lost service (network errors, HTTP errors other than 400, 403
// and the 4xx statuses Qt does not name) emits botFail and is asked again
// with "getMe" after 500 ms, doubling up to a minute until a request past
// "getMe" succeeds. A 429 makes the chain wait the service's "retry_after".
// A send the service does not take is dropped with errorOccured. Every
// request has a transfer time-out, every answer a size bound, the queue a
// length bound.
//
// The token is part of every URL, so no URL and none of Qt's error texts
// (which carry the URL) is ever written anywhere: requests are logged by
// method name only. The update offset goes back to 0 only with a new token,
// so updates handled once are not delivered again after the service came
// back.
//
// Threads: the main thread only. Aborting the current request ends it
// inside the call that aborts. In-flight is cleared before an answer is
// read, so sends queued by handlers of its signals do not abort anything;
// they go out after it, before the next poll.
// Ownership: the client owns its network access manager, which owns the
// replies until they end.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVector>

class QJsonObject;
class QJsonValue;
class QNetworkAccessManager;
class QNetworkProxy;
class QNetworkReply;
class QSslCertificate;

class TelegramBotAPI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 botID READ botID)
    Q_PROPERTY(QString botToken READ botToken WRITE setBotToken)
    Q_PROPERTY(QString botName READ botName)

public:
    // Of type int, so that any number a script passes is a value of the type
    // (sendMessage refuses those it does not name).
    enum MessageType : int { Text = 0, Photo = 1, Document = 2, Prepared = 3 };
    Q_ENUM(MessageType)

    struct SendQuery
    {
        QString method;
        QMap<QString, QVariant> params;
    };

    // Chat ids of groups are negative at the service; they are kept here as
    // the same 64 bits, unsigned, and sent back signed.
    struct Message
    {
        quint64 messageId = 0;  // "message_id"
        quint64 chatId = 0;     // "id" of "chat"
        quint64 userId = 0;     // "id" of "from"
        QString userName;       // "first_name" of "from"
        QString text;           // "text"
        QDateTime date;         // "date", local time
    };

    struct KeyboardButton
    {
        QString text;
        QString data;  // callback data, inline keyboards only
    };
    // Rows from top to bottom, buttons from left to right.
    using Keyboard = QVector<QVector<KeyboardButton>>;

    struct DownloadFile
    {
        bool done = false;
        quint64 chatId = 0;
        QString fileId;
        QString fileName;
        QUrl url;  // empty until "getFile" named it
        QByteArray data;
    };

    struct File
    {
        quint64 chatId = 0;
        QString fileName;
        QByteArray data;
    };

    // The parameter that carries the file name of a request's byte-array
    // parameter; never sent as a form field.
    static const QString param_filename;
    // The method of each MessageType.
    static const char *const send_methods[4];

    explicit TelegramBotAPI(QObject *parent = nullptr);
    ~TelegramBotAPI() override;

    quint64 botID() const { return m_botId; }
    QString botToken() const { return m_token; }
    QString botName() const { return m_botName; }

    // Whether the token passed "getMe" and the service has not been lost
    // since.
    bool isOk() const { return m_ok; }
    bool isStopped() const { return m_stopped; }
    // The "offset" of the next "getUpdates".
    qint64 updateOffset() const { return m_offset; }
    // Sends waiting for the chain.
    int queuedRequests() const { return m_queue.size(); }

    // The HTTPS root of the Bot API (scheme, host, optional port and path);
    // false, and the root unchanged, for anything else: the token would
    // travel in the clear or to a place the text does not plainly name.
    bool setApiRoot(const QString &root);
    QString apiRoot() const { return m_root; }
    // Certificate authorities trusted besides the system's.
    void setCaCertificates(const QList<QSslCertificate> &certificates);
    void setProxy(const QNetworkProxy &proxy);
    void enableFilesSupport(bool on) { m_files = on; }

    // Sends "getMe", respectively the long poll (only while ok).
    void checkBot();
    void updateBot();
    // Sets stopped and aborts the current request; nothing goes out until
    // setBotToken. The queue is kept.
    void stop();

    // What the end of a tracked request does with the body of a method
    // answer: the envelope, then "getMe", "getUpdates", "sendMessage" or
    // "getFile"; other methods' answers are not read further.
    void readAnswer(const QString &method, const QByteArray &body);

    // The message fields of a text with a keyboard: "text", "parse_mode"
    // HTML and, when there is one, "reply_markup" as compact JSON.
    static QVariantMap createMessage(const QString &text, const Keyboard &keyboard, bool kbInline);
    // A message record from its JSON object; absent keys give 0 or empty.
    static Message parseMessage(const QJsonObject &object);

public slots:
    // Starts the bot, or starts it again after a stop. A new token resets
    // the update offset and the bot's state; a token with other characters
    // than those of Bot API tokens is refused (and not logged).
    void setBotToken(const QString &token);
    bool sendTextMessage(quint64 chat_id, const QString &msg);
    // A typed send: false, and nothing sent, when the bot is not ok, the chat
    // id is 0, the data are null, a photo or document has no file name, the
    // type is unknown or the queue is full. not_reply sends it at once,
    // untracked.
    bool sendMessage(quint64 chat_id, TelegramBotAPI::MessageType mtype, const QVariant &data,
                     const QString &filename = QString(), bool not_reply = false);
    bool sendMessage(quint64 chat_id, const QString &msg,
                     const TelegramBotAPI::Keyboard &keyboard = TelegramBotAPI::Keyboard(),
                     bool kb_inline = false, bool not_reply = false);
    // The new text and inline keyboard of a sent message (the message id
    // comes first).
    void editMessage(quint64 msg_id, quint64 chat_id, const QString &msg,
                     const TelegramBotAPI::Keyboard &keyboard = TelegramBotAPI::Keyboard());
    void callbackAnswer(const QString &callback_id, const QString &notification = QString());

signals:
    void botOK();
    void botFail();
    void errorOccured(const QString &error);
    void newMessage(const TelegramBotAPI::Message &msg);
    void newMessage(quint64 chat_id, const QString &msg);
    void newFile(const TelegramBotAPI::File &file);
    void succesReply();
    void messageSended(const TelegramBotAPI::Message &msg);
    // An inline button was pressed: the callback's id, the bot's message
    // that holds the button, the button's data and the user who pressed it.
    void buttonCallback(const QString &callback_id, const TelegramBotAPI::Message &msg, const QString &data,
                        quint64 from_id);
    void chatDeleted(quint64 chat_id);

private slots:
    void httpFinished();

private:
    QNetworkReply *sendRequest(SendQuery query, bool tracked);
    bool sendEnque(const SendQuery &query);
    bool sendUntracked(const SendQuery &query);
    void untrackedFinished(QNetworkReply *reply);
    // Forgets the current request and aborts it without handling its end.
    void dropCurrent();
    // The step after a tracked request ended: at once, or after the wait
    // of a lost service or of a 429.
    void nextStep();
    void runStep();
    bool startDownloadStep();
    void startDownload(quint64 chatId, const QJsonValue &file);
    void finishDownload(const QByteArray &data, bool failed);
    bool readEnvelope(const QByteArray &body, QJsonValue *result);
    void readMe(bool ok, const QJsonValue &result);
    void readUpdates(bool ok, const QJsonValue &result);
    void readFile(bool ok, const QJsonValue &result);
    void waitRetryAfter(const QByteArray &body);
    QUrl fileUrl(const QString &path) const;
    void rebuildMethodBase();

    QNetworkAccessManager *m_network;
    QNetworkReply *m_current = nullptr;
    quint64 m_botId = 0;
    QString m_token;
    QString m_methodBase;
    QString m_botName;
    bool m_ok = false;
    qint64 m_offset = 0;
    bool m_inFlight = false;
    bool m_stopped = false;
    bool m_files = false;
    QList<SendQuery> m_queue;
    QList<DownloadFile> m_downloads;

    QString m_root;
    QSslConfiguration m_ssl;
    bool m_ownSsl = false;
    // A new token arrived while a send was in flight: "getMe" comes next.
    bool m_recheck = false;
    // Counts token changes, so that an answer read across one does not move
    // the new token's offset.
    int m_tokenGeneration = 0;
    int m_retryMs;
    QDeadlineTimer m_notBefore;  // the chain waits for it (429)
    QTimer m_stepTimer;
    int m_untracked = 0;
};

Q_DECLARE_METATYPE(TelegramBotAPI::Message)
Q_DECLARE_METATYPE(TelegramBotAPI::KeyboardButton)
Q_DECLARE_METATYPE(TelegramBotAPI::File)
