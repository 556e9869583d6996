/*
 * Runs a Telegram Bot API client as a chain of tracked requests: httpFinished reads the answer of
 * the request in m_current, then nextStep decides when the following one starts and runStep which
 * it is. While m_ok is false that is "getMe"; afterwards files to fetch come first, then m_queue,
 * and a long poll fills the idle time. Answers update m_ok, m_offset and m_downloads, which steer
 * the later steps, and reach the user of the class as signals. Sends that want no reply run beside
 * the chain with a count of their own. setBotToken starts the chain, and stop halts it until the
 * next setBotToken.
 */
#include "telegrambotapi.h"

#include "telegramconstants.h"

#include <neb/nbjson.h>

#include <QDebug>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCipher>

#include <cmath>
#include <limits>

using namespace TelegramConstants;

// Reserved key in a query's parameters. sendRequest takes it out before it builds the form, so it
// names the file part and is not sent as a field.
const QString TelegramBotAPI::param_filename = QStringLiteral("__filename");
// Indexed with the number of a message type once sendMessage has checked that it lies between Text
// and Prepared, so the entries must keep the order of that enum.
const char *const TelegramBotAPI::send_methods[4] = {"sendMessage", "sendPhoto", "sendDocument",
                                                     "sendMessage"};

namespace {

// Dynamic properties of a reply: its method (or none for a file
// download), its "chat_id" and why this client ended it.
constexpr char MethodProperty[] = "tqlMethod";
constexpr char ChatProperty[] = "chat_id";
constexpr char DownloadProperty[] = "tqlDownload";
constexpr char TimedOutProperty[] = "tqlTimedOut";
constexpr char TooLargeProperty[] = "tqlTooLarge";

const QString GetMe = QStringLiteral("getMe");
const QString GetUpdates = QStringLiteral("getUpdates");
const QString GetFile = QStringLiteral("getFile");
const QString SendMessage = QStringLiteral("sendMessage");

// Both powers are exact as doubles, while the largest qint64, one less than the first, is not. The
// range checks therefore compare with "below the power" and not with "up to the maximum".
constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo64 = 18446744073709551616.0;

// A JSON integer as the 64 bits of a signed id (group chats are negative);
// 0 for anything else.
quint64 idOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -TwoTo63 || d >= TwoTo64)
        return 0;
    // A negative double must go through qint64, because its direct conversion to an unsigned type
    // is undefined. So -100 becomes 18446744073709551516, and a cast to qint64 gives -100 again
    // when the id is sent back.
    return d < TwoTo63 ? quint64(qint64(d)) : quint64(d);
}

qint64 int64Of(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The upper bound is 2^63 here, not 2^64 as in idOf, since the result is signed and converting
    // a larger double would be undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < -TwoTo63 || d >= TwoTo63)
        return 0;
    return qint64(d);
}

qint32 int32Of(const QJsonValue &value)
{
    const qint64 v = int64Of(value);
    // A value outside 32 bits becomes 0 instead of being cut: 2147483648 gives 0, not a negative
    // number.
    return v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max() ? 0 : qint32(v);
}

QString errorName(QNetworkReply::NetworkError error)
{
    // valueToKey returns null for a value without a name in the enum; the plain number is used
    // then.
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

// Errors after which the chain goes on: an abort, HTTP 403, the 4xx
// statuses Qt does not name (429 among them) and HTTP 400.
bool tolerated(QNetworkReply::NetworkError error)
{
    // The timers end a request with abort as well, which gives OperationCanceledError.
    // httpFinished must therefore look at the timeout and size marks of a reply before it asks
    // here.
    return error == QNetworkReply::OperationCanceledError || error == QNetworkReply::ContentAccessDenied
           || error == QNetworkReply::UnknownContentError
           || error == QNetworkReply::ProtocolInvalidOperationError;
}

// Requests whose loss the caller learns of through errorOccured.
bool isSend(const QString &method)
{
    // A file download has no method name, so the empty name is not counted as a send.
    return !method.isEmpty() && method != GetMe && method != GetUpdates && method != GetFile;
}

// A form-data attribute value inside double quotes.
QString quoted(QString text)
{
    // A line break would end the header line, so it is removed. Backslashes are escaped before the
    // quotes; the other way round, the backslashes added for the quotes would be doubled too.
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
}

// Answers go to the debug stream only in part: they carry users' texts.
QByteArray excerpt(const QByteArray &body)
{
    return body.size() > 300 ? body.left(300) + "..." : body;
}

}  // namespace

TelegramBotAPI::TelegramBotAPI(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_root(QString::fromLatin1(DefaultApiUrl))
    , m_retryMs(FirstRetryMs)
{
    // Registration lets signals with these types pass through queued connections.
    qRegisterMetaType<TelegramBotAPI::Message>("TelegramBotAPI::Message");
    qRegisterMetaType<TelegramBotAPI::KeyboardButton>("TelegramBotAPI::KeyboardButton");
    m_network->setStrictTransportSecurityEnabled(true);
    // One timeout gives one step; nextStep arms the timer again when the following step has to
    // wait.
    m_stepTimer.setSingleShot(true);
    // Waits the service asked for are never cut short.
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &TelegramBotAPI::runStep);
    // Plug-ins are made in every program, the headless server too: a line,
    // not a box.
    if (QSslConfiguration::defaultConfiguration().ciphers().isEmpty())
        qWarning().noquote() << "[TelegramBotAPI::TelegramBotAPI] Error: SSL library not found, TelegramBot "
                                "will be always disabled";
}

TelegramBotAPI::~TelegramBotAPI()
{
    // The tracked reply is cut off from this object before it is aborted, so no answer is handled
    // during destruction.
    stop();
    // Running untracked replies are children of the manager. Left to QObject's own clean-up, the
    // manager would go only after this object's members were destroyed, members which the handlers
    // of those replies use.
    delete m_network;
}

bool TelegramBotAPI::setApiRoot(const QString &root)
{
    // Strict mode refuses a malformed address instead of repairing it. Query and fragment are
    // refused because the token and the method name are appended to the root as further path
    // parts.
    QUrl url(root.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        qWarning().noquote() << "[TelegramBotAPI::setApiRoot] Error: the Bot API root" << root
                             << "is no https URL of a host; it stays" << m_root;
        return false;
    }
    QString text = url.toString(QUrl::FullyEncoded);
    // rebuildMethodBase and fileUrl add their own slash, so a root ending in "/api//" is kept as
    // "/api".
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    m_root = text;
    rebuildMethodBase();
    return true;
}

void TelegramBotAPI::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    // Starting from the default configuration each time keeps certificates of an earlier call from
    // piling up. With an empty list m_ownSsl is false and requests keep the configuration Qt gives
    // them.
    m_ssl = QSslConfiguration::defaultConfiguration();
    m_ownSsl = !certificates.isEmpty();
    // Naming certificates ends Qt's loading of the system's on demand: they
    // are named too.
    if (m_ownSsl)
        m_ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
}

void TelegramBotAPI::setProxy(const QNetworkProxy &proxy)
{
    m_network->setProxy(proxy);
}

void TelegramBotAPI::rebuildMethodBase()
{
    // Must run after each change of the root or the token. An empty base stands for "no token",
    // and sendRequest and nextStep do nothing then.
    m_methodBase =
        m_token.isEmpty() ? QString() : m_root + QLatin1String("/bot") + m_token + QLatin1Char('/');
}

QUrl TelegramBotAPI::fileUrl(const QString &path) const
{
    // The path "photos/file_1.jpg" ends up behind "/file/bot", the token and a slash. readFile
    // treats the empty URL returned for a refused path as a file that cannot be fetched.
    const QUrl url(m_root + QLatin1String("/file/bot") + m_token + QLatin1Char('/') + path);
    // The path comes from the service; it never leads to another host.
    return url.isValid() && url.host() == QUrl(m_root).host() ? url : QUrl();
}

void TelegramBotAPI::setBotToken(const QString &token)
{
    // The token becomes part of a URL path, so a slash, question mark or hash in it must not get
    // through. A refused token changes nothing: a bot already running goes on with its old one.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z_:-]{1,200}$"));
    if (!form.match(token).hasMatch()) {
        qWarning().noquote() << "[TelegramBotAPI::setBotToken] Error: the bot token is empty or holds "
                                "characters that no Bot API token has; the bot is not started";
        return;
    }
    m_stopped = false;
    // The same token keeps m_ok and m_offset, so a bot started again after stop goes on behind the
    // last updates it handled. Update ids belong to one bot, hence a new token begins at offset 0.
    // The raised generation tells readUpdates that a handler changed the token in the middle of a
    // batch.
    if (token != m_token) {
        m_ok = false;
        m_token = token;
        m_offset = 0;
        ++m_tokenGeneration;
        m_botId = 0;
        m_botName.clear();
        m_retryMs = FirstRetryMs;
        m_notBefore = QDeadlineTimer();
        rebuildMethodBase();
    }
    // A step still waiting on the timer would otherwise run in addition to the check started
    // below.
    m_stepTimer.stop();
    if (m_inFlight) {
        // One tracked request at a time: a poll or check is given up, a send
        // is let finish and "getMe" follows it.
        const QString method = m_current ? m_current->property(MethodProperty).toString() : QString();
        if (method != GetUpdates && method != GetMe) {
            // nextStep sees the mark once the send has finished and runs the check ahead of waits
            // and queue.
            m_recheck = true;
            return;
        }
        dropCurrent();
    }
    m_recheck = false;
    checkBot();
}

void TelegramBotAPI::checkBot()
{
    sendRequest(SendQuery{GetMe, {}}, true);
}

void TelegramBotAPI::updateBot()
{
    if (!m_ok)
        return;
    // The service answers when an update arrives or when PollSeconds are over. The offset tells it
    // that updates with smaller ids are done with and need not come again.
    sendRequest(SendQuery{GetUpdates,
                          {{QStringLiteral("timeout"), PollSeconds}, {QStringLiteral("offset"), m_offset}}},
                true);
}

void TelegramBotAPI::stop()
{
    // The queue, the offset and the downloads are kept for a later start. Untracked requests
    // already on their way are not ended here.
    m_stopped = true;
    m_stepTimer.stop();
    dropCurrent();
}

void TelegramBotAPI::dropCurrent()
{
    // The members are cleared before the abort, so the object already counts as idle while Qt ends
    // the reply.
    QNetworkReply *reply = m_current;
    m_current = nullptr;
    m_inFlight = false;
    if (!reply)
        return;
    // abort raises finished at once; without the disconnect httpFinished would be entered from
    // inside this method.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

QNetworkReply *TelegramBotAPI::sendRequest(SendQuery query, bool tracked)
{
    if (m_stopped || m_methodBase.isEmpty())
        return nullptr;
    // The query is passed by value, so taking the name out leaves the caller's copy as it was.
    const QString fileName = query.params.take(param_filename).toString();
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (auto it = query.params.cbegin(); it != query.params.cend(); ++it) {
        QHttpPart part;
        // Only a byte array becomes a file part. Other values go through toString, so the chat id
        // -100 is sent as the text "-100"; a map would not survive that, which is why
        // createMessage hands over its markup as JSON text.
        if (it.value().type() == QVariant::ByteArray) {
            const QByteArray bytes = it.value().toByteArray();
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; filename=\"%1\"; name=\"%2\"")
                               .arg(quoted(fileName), quoted(it.key())));
            qDebug().noquote() << "[TelegramBotAPI::sendRequest] sending file" << bytes.size() / 1048576.0
                               << "Mb";
            part.setBody(bytes);
        } else {
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(quoted(it.key())));
            part.setBody(it.value().toString().toUtf8());
        }
        body->append(part);
    }
    // A multipart body needs at least one part. "getMe" has no parameters and gets an empty field
    // for that reason.
    if (query.params.isEmpty()) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"text\""));
        body->append(part);
    }
    QNetworkRequest request(QUrl(m_methodBase + query.method));
    if (m_ownSsl)
        request.setSslConfiguration(m_ssl);
    QNetworkReply *reply = m_network->post(request, body);
    // The manager does not own the body. As a child of the reply it lives as long as the upload
    // reads it and is freed with the reply.
    body->setParent(reply);
    reply->setProperty(MethodProperty, query.method);
    // A quiet poll is held open by the service for PollSeconds, so PollTimeoutMs must be longer
    // than that; otherwise each quiet poll would count as a failure and send the chain back to
    // "getMe".
    const int timeoutMs = query.method == GetUpdates ? PollTimeoutMs : RequestTimeoutMs;
    // With the reply as context the timer ends when the reply is deleted. The mark is set before
    // abort because abort runs the finished handlers at once, and they read it.
    QTimer::singleShot(timeoutMs, reply, [reply] {
        if (!reply->isRunning())
            return;
        reply->setProperty(TimedOutProperty, true);
        reply->abort();
    });
    // Ends an oversized answer while it is still arriving. httpFinished checks the size once more
    // for what came in without a progress signal in between.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes && reply->isRunning()) {
            reply->setProperty(TooLargeProperty, true);
            reply->abort();
        }
    });
    if (tracked) {
        m_inFlight = true;
        m_current = reply;
        const QVariant chat = query.params.value(QStringLiteral("chat_id"));
        // Kept as the unsigned 64 bits that callers use for chat ids, so chatDeleted names the
        // chat by the same number that sendMessage was given.
        reply->setProperty(ChatProperty, chat.isValid() ? QVariant(quint64(chat.toLongLong())) : QVariant());
        connect(reply, &QNetworkReply::finished, this, &TelegramBotAPI::httpFinished);
    } else {
        ++m_untracked;
        connect(reply, &QNetworkReply::finished, this, [this, reply] { untrackedFinished(reply); });
    }
    return reply;
}

void TelegramBotAPI::untrackedFinished(QNetworkReply *reply)
{
    // The count goes down whether or not the request succeeded; otherwise failures would use up
    // the limit in sendUntracked. A failure here touches neither m_ok nor the waits of the chain.
    --m_untracked;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        return;
    const QString method = reply->property(MethodProperty).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status above 0 means that the service did answer. Without one the request failed on the
    // way, and the name of Qt's error says how.
    const QString why = status > 0 ? QStringLiteral("HTTP %1").arg(status) : errorName(reply->error());
    qDebug().noquote() << "[TelegramBotAPI::untrackedFinished]" << method << "not delivered:" << why;
    emit errorOccured(QStringLiteral("%1 not delivered: %2").arg(method, why));
}

bool TelegramBotAPI::sendEnque(const SendQuery &query)
{
    // Bounds the memory used while the service cannot be reached, since the queue is not worked
    // off until m_ok is true again.
    if (m_queue.size() >= MaxQueuedRequests) {
        qWarning().noquote() << "[TelegramBotAPI::sendEnque] Error:" << m_queue.size()
                             << "requests are waiting already;" << query.method << "is refused";
        emit errorOccured(QStringLiteral("send queue full: %1 refused").arg(query.method));
        return false;
    }
    m_queue.append(query);
    // A poll could hold the new request back for up to PollSeconds, so it is given up. No update
    // is lost by that: m_offset moves only when an answer is read, and the next poll asks for the
    // same updates again. Other requests are short and are waited for.
    if (m_inFlight && m_current && m_current->property(MethodProperty).toString() == GetUpdates) {
        dropCurrent();
        nextStep();
    }
    return true;
}

bool TelegramBotAPI::sendUntracked(const SendQuery &query)
{
    if (m_untracked >= MaxQueuedRequests) {
        qWarning().noquote() << "[TelegramBotAPI::sendUntracked] Error:" << m_untracked
                             << "requests are in flight already;" << query.method << "is refused";
        emit errorOccured(QStringLiteral("too many requests in flight: %1 refused").arg(query.method));
        return false;
    }
    // True means that the request was started, not that it was delivered; a later failure comes
    // through errorOccured.
    return sendRequest(query, false) != nullptr;
}

void TelegramBotAPI::httpFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // A reply that is no longer current was given up and must not change the state of the chain.
    if (reply != m_current)
        return;
    // Cleared before any signal is raised, because a handler may start a request of its own, for
    // example through setBotToken. nextStep then finds m_inFlight set and leaves that request
    // alone.
    m_current = nullptr;
    m_inFlight = false;
    if (m_stopped)
        return;

    const QString method = reply->property(MethodProperty).toString();
    const bool download = reply->property(DownloadProperty).toBool();
    const QString what = download ? QStringLiteral("file download") : method;
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool timedOut = reply->property(TimedOutProperty).toBool();
    const bool tooLarge =
        reply->property(TooLargeProperty).toBool() || reply->bytesAvailable() > MaxAnswerBytes;

    // Comes before the error check: the abort for size gives OperationCanceledError, which is
    // tolerated, and the cut answer would be read on as if it were whole. m_ok stays as it is,
    // since the service can be reached.
    if (tooLarge) {
        qWarning().noquote() << "[TelegramBotAPI::httpFinished] Error: the answer to" << what
                             << "is larger than" << MaxAnswerBytes << "bytes; it is dropped";
        emit errorOccured(QStringLiteral("%1: answer too large").arg(what));
        if (download || method == GetFile)
            finishDownload(QByteArray(), true);
        nextStep();
        return;
    }
    if (timedOut || (error != QNetworkReply::NoError && !tolerated(error))) {
        // Neither the URL nor Qt's error text: both carry the token.
        const QString why = timedOut     ? QStringLiteral("no answer in time")
                            : status > 0 ? QStringLiteral("HTTP %1").arg(status)
                                         : errorName(error);
        qDebug().noquote() << "[TelegramBotAPI::httpFinished] connect error" << why << what;
        if (isSend(method) && !download)
            emit errorOccured(QStringLiteral("%1 not delivered: %2").arg(method, why));
        if (download || method == GetFile)
            finishDownload(QByteArray(), true);
        // With m_ok false the chain falls back to "getMe" with growing waits. botFail is raised
        // only on the change, not for each failed attempt.
        if (m_ok) {
            m_ok = false;
            emit botFail();
        }
        nextStep();
        return;
    }
    const QByteArray body = reply->readAll();
    // HTTP 403 on "sendMessage" is taken to mean that the bot may no longer write to the chat, so
    // the chat is reported as gone. The code runs on into the next branch, and errorOccured
    // follows chatDeleted.
    if (error == QNetworkReply::ContentAccessDenied) {
        qDebug().noquote() << "[TelegramBotAPI::httpFinished] invalid user_id or chat_id";
        if (method == SendMessage && !download)
            emit chatDeleted(reply->property(ChatProperty).toULongLong());
    }
    if (error != QNetworkReply::NoError) {
        // Too many requests is no lost connection: m_ok is kept and only the start of the next
        // step moves.
        if (status == 429)
            waitRetryAfter(body);
        if (isSend(method) && !download) {
            qDebug().noquote() << "[TelegramBotAPI::httpFinished]" << method << "not delivered: HTTP"
                               << status;
            emit errorOccured(QStringLiteral("%1 not delivered: HTTP %2").arg(method).arg(status));
        }
        if (download || method == GetFile)
            finishDownload(QByteArray(), true);
        nextStep();
        return;
    }
    // The chain got past "getMe": the service is back for good.
    if (method != GetMe)
        m_retryMs = FirstRetryMs;
    if (download)
        finishDownload(body, false);
    else
        readAnswer(method, body);
    nextStep();
}

void TelegramBotAPI::waitRetryAfter(const QByteArray &body)
{
    const QJsonObject answer = NBJson::parse(body).object();
    const qint64 seconds =
        int64Of(answer.value(QLatin1String("parameters")).toObject().value(QLatin1String("retry_after")));
    // A missing or unreadable "retry_after" is read as 0 and becomes 1 second; a huge one is cut
    // to MaxRetryAfterSeconds, so that one answer cannot silence the bot for good.
    const qint64 wait = qBound<qint64>(1, seconds, MaxRetryAfterSeconds);
    qDebug().noquote() << "[TelegramBotAPI::waitRetryAfter] too many requests: waiting" << wait << "s";
    // The wait is only ever lengthened. If 30 seconds are left and the service now asks for 5, the
    // 30 stay.
    if (m_notBefore.remainingTime() < wait * 1000)
        m_notBefore = QDeadlineTimer(wait * 1000);
}

void TelegramBotAPI::nextStep()
{
    // Makes extra calls harmless: with a request in flight or a step already timed, that one
    // carries the chain on.
    if (m_stopped || m_inFlight || m_stepTimer.isActive() || m_methodBase.isEmpty())
        return;
    if (m_recheck) {
        m_recheck = false;
        checkBot();
        return;
    }
    // An expired deadline gives 0. If the service asked for 5000 more ms and the retry wait is
    // 1000 ms, the step starts after 5000 ms.
    qint64 wait = m_notBefore.remainingTime();
    if (!m_ok) {
        wait = qMax<qint64>(wait, m_retryMs);
        // The wait doubles with each step taken while the bot is not confirmed, up to MaxRetryMs.
        // It starts over with a new token or after a good answer to something other than "getMe";
        // a service that answers only "getMe" is thus asked less and less often.
        m_retryMs = qMin(m_retryMs * 2, MaxRetryMs);
    }
    if (wait > 0) {
        // QTimer takes an int, so the 64-bit wait is limited to what an int holds.
        m_stepTimer.start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
        return;
    }
    runStep();
}

void TelegramBotAPI::runStep()
{
    // Also called by the timer, so the state is checked again here and not only in nextStep.
    if (m_stopped || m_inFlight)
        return;
    if (!m_ok) {
        checkBot();
        return;
    }
    if (startDownloadStep())
        return;
    if (!m_queue.isEmpty()) {
        // The request leaves the queue before it is answered, so a failed one is not tried again.
        sendRequest(m_queue.takeFirst(), true);
        return;
    }
    // The poll comes last because it can occupy the chain for PollSeconds; sendEnque breaks it off
    // when something is queued.
    updateBot();
}

bool TelegramBotAPI::readEnvelope(const QByteArray &body, QJsonValue *result)
{
    // Returns true only for an answer with "ok" true and a "result" that is neither missing nor
    // null. An answer with "ok" true but no result still raises succesReply, yet returns false.
    const QJsonDocument document = NBJson::parse(body);
    if (!document.isObject()) {
        qDebug().noquote() << "[TelegramBotAPI::readEnvelope] parse JSON error" << excerpt(body);
        emit errorOccured(QStringLiteral("parse JSON error"));
        return false;
    }
    const QJsonObject answer = document.object();
    if (!answer.value(QLatin1String("ok")).toBool()) {
        emit errorOccured(QStringLiteral("query error"));
        return false;
    }
    emit succesReply();
    *result = answer.value(QLatin1String("result"));
    return !result->isUndefined() && !result->isNull();
}

void TelegramBotAPI::readAnswer(const QString &method, const QByteArray &body)
{
    QJsonValue result;
    const bool ok = readEnvelope(body, &result);
    // For methods not listed here, such as "editMessageText" or "sendPhoto", the envelope's check
    // and its signals are all that happens.
    if (method == GetMe) {
        readMe(ok, result);
    } else if (method == GetUpdates) {
        if (!ok)
            qDebug().noquote() << "[TelegramBotAPI::readAnswer] can't parseMessages:" << excerpt(body);
        readUpdates(ok, result);
    } else if (method == SendMessage) {
        if (ok)
            emit messageSended(parseMessage(result.toObject()));
        else
            emit errorOccured(QStringLiteral("can't send message"));
    } else if (method == GetFile) {
        readFile(ok, result);
    }
}

void TelegramBotAPI::readMe(bool ok, const QJsonValue &result)
{
    if (!ok) {
        if (m_ok) {
            m_ok = false;
            emit botFail();
        }
        return;
    }
    const QJsonObject me = result.toObject();
    m_botId = idOf(me.value(QLatin1String("id")));
    m_botName = me.value(QLatin1String("username")).toString();
    // Set before botOK, because sendMessage refuses to work while m_ok is false and a handler may
    // want to send at once. botOK comes after each good check, also when the bot was confirmed
    // before.
    m_ok = true;
    emit botOK();
}

void TelegramBotAPI::readUpdates(bool ok, const QJsonValue &result)
{
    if (!ok) {
        emit errorOccured(QStringLiteral("can't update"));
        return;
    }
    const QJsonArray updates = result.toArray();
    // Handlers run inside the loop and may set another token. The ids of this batch then belong to
    // the former bot and must not overwrite the new offset; the remaining updates are still
    // delivered.
    const int generation = m_tokenGeneration;
    for (const QJsonValue &value : updates) {
        const QJsonObject update = value.toObject();
        // With the ids 7, 8 and 9 the offset is 9 after the loop and is then raised to 10. An
        // empty batch leaves it unchanged.
        if (generation == m_tokenGeneration)
            m_offset = int64Of(update.value(QLatin1String("update_id")));
        if (update.contains(QLatin1String("message"))) {
            const QJsonObject object = update.value(QLatin1String("message")).toObject();
            const Message message = parseMessage(object);
            if (m_files) {
                // The entries are sizes of one picture, so only the last is fetched. startDownload
                // merely queues it; the bytes arrive later through newFile.
                const QJsonArray photo = object.value(QLatin1String("photo")).toArray();
                if (!photo.isEmpty())
                    startDownload(message.chatId, photo.last());
                startDownload(message.chatId, object.value(QLatin1String("document")));
            }
            // A message without text, such as a photo, raises no newMessage.
            if (message.messageId != 0 && !message.text.isEmpty()) {
                emit newMessage(message);
                emit newMessage(message.chatId, message.text);
            }
        }
        if (update.contains(QLatin1String("callback_query"))) {
            const QJsonObject query = update.value(QLatin1String("callback_query")).toObject();
            // The user's id is passed separately: the message inside the query is the one that
            // carries the button, so its sender is the bot and not the person who pressed.
            emit buttonCallback(
                query.value(QLatin1String("id")).toString(),
                parseMessage(query.value(QLatin1String("message")).toObject()),
                query.value(QLatin1String("data")).toString(),
                idOf(query.value(QLatin1String("from")).toObject().value(QLatin1String("id"))));
        }
    }
    // The next poll confirms every update of this batch.
    if (!updates.isEmpty() && generation == m_tokenGeneration
        && m_offset < std::numeric_limits<qint64>::max())
        ++m_offset;
}

TelegramBotAPI::Message TelegramBotAPI::parseMessage(const QJsonObject &object)
{
    // Missing or malformed fields give 0 or an empty text and no error, so a caller has to test
    // the ids it relies on.
    Message message;
    message.messageId = idOf(object.value(QLatin1String("message_id")));
    message.chatId = idOf(object.value(QLatin1String("chat")).toObject().value(QLatin1String("id")));
    const QJsonObject from = object.value(QLatin1String("from")).toObject();
    message.userId = idOf(from.value(QLatin1String("id")));
    message.userName = from.value(QLatin1String("first_name")).toString();
    message.text = object.value(QLatin1String("text")).toString();
    message.date = QDateTime::fromSecsSinceEpoch(int32Of(object.value(QLatin1String("date"))), Qt::LocalTime);
    return message;
}

QVariantMap TelegramBotAPI::createMessage(const QString &text, const Keyboard &keyboard, bool kbInline)
{
    // The service reads the text as HTML, and nothing here escapes it: characters meant literally
    // must be escaped by the caller.
    QVariantMap fields{{QStringLiteral("text"), text},
                       {QStringLiteral("parse_mode"), QStringLiteral("HTML")}};
    QJsonArray rows;
    for (const auto &row : keyboard) {
        QJsonArray buttons;
        for (const KeyboardButton &button : row) {
            // A reply keyboard has no callback data; pressing one of its buttons sends the
            // button's text as an ordinary message.
            QJsonObject b{{QStringLiteral("text"), button.text}};
            if (kbInline)
                b.insert(QStringLiteral("callback_data"), button.data);
            buttons.append(b);
        }
        rows.append(buttons);
    }
    // An empty reply keyboard is an order to remove the one the chat sees. An empty inline
    // keyboard adds no markup at all, so a plain message leaves the chat's reply keyboard in
    // place.
    QJsonObject markup;
    if (!keyboard.isEmpty())
        markup.insert(kbInline ? QStringLiteral("inline_keyboard") : QStringLiteral("keyboard"), rows);
    else if (!kbInline)
        markup.insert(QStringLiteral("remove_keyboard"), true);
    if (!markup.isEmpty())
        fields.insert(QStringLiteral("reply_markup"),
                      QString::fromUtf8(QJsonDocument(markup).toJson(QJsonDocument::Compact)));
    return fields;
}

bool TelegramBotAPI::sendTextMessage(quint64 chat_id, const QString &msg)
{
    return sendMessage(chat_id, Text, msg);
}

bool TelegramBotAPI::sendMessage(quint64 chat_id, MessageType mtype, const QVariant &data,
                                 const QString &filename, bool not_reply)
{
    const int type = int(mtype);
    // 0 is what idOf gives for an unreadable id, so it is refused as a chat. The type is checked
    // because it indexes send_methods.
    if (!m_ok || chat_id == 0 || data.isNull() || type < Text || type > Prepared)
        return false;
    if ((mtype == Photo || mtype == Document) && filename.isEmpty())
        return false;
    // Sent back signed: group chats are negative at the service.
    SendQuery query{QString::fromLatin1(send_methods[type]), {{QStringLiteral("chat_id"), qint64(chat_id)}}};
    switch (mtype) {
    case Text:
        query.params.insert(QStringLiteral("text"), data.toString());
        query.params.insert(QStringLiteral("parse_mode"), QStringLiteral("HTML"));
        break;
    case Photo:
    case Document:
        // The name travels under the reserved key, and toByteArray ensures that sendRequest makes
        // a file part of the content.
        query.params.insert(param_filename, filename);
        query.params.insert(mtype == Photo ? QStringLiteral("photo") : QStringLiteral("document"),
                            data.toByteArray());
        break;
    case Prepared: {
        const QVariantMap fields = data.toMap();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            query.params.insert(it.key(), it.value());
        break;
    }
    }
    // Queued sends keep their order and wait for their turn; untracked ones start at once, may
    // overtake them and raise no messageSended. True means accepted, not delivered.
    return not_reply ? sendUntracked(query) : sendEnque(query);
}

bool TelegramBotAPI::sendMessage(quint64 chat_id, const QString &msg, const Keyboard &keyboard,
                                 bool kb_inline, bool not_reply)
{
    return sendMessage(chat_id, Prepared, createMessage(msg, keyboard, kb_inline), QString(), not_reply);
}

void TelegramBotAPI::editMessage(quint64 msg_id, quint64 chat_id, const QString &msg,
                                 const Keyboard &keyboard)
{
    if (!m_ok)
        return;
    // The message id comes before the chat id in this signature, the other way round than in
    // TelegramBot::edit. Both are quint64, so the compiler does not notice when they are swapped.
    SendQuery query{QStringLiteral("editMessageText"),
                    {{QStringLiteral("chat_id"), qint64(chat_id)}, {QStringLiteral("message_id"), msg_id}}};
    const QVariantMap fields = createMessage(msg, keyboard, true);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        query.params.insert(it.key(), it.value());
    sendEnque(query);
}

void TelegramBotAPI::callbackAnswer(const QString &callback_id, const QString &notification)
{
    if (!m_ok)
        return;
    // Telegram clients show a pressed button as busy until this answer arrives, so it is due even
    // when there is no notification to show.
    sendEnque(SendQuery{
        QStringLiteral("answerCallbackQuery"),
        {{QStringLiteral("callback_query_id"), callback_id}, {QStringLiteral("text"), notification}}});
}

void TelegramBotAPI::startDownload(quint64 chatId, const QJsonValue &file)
{
    // Lets readUpdates pass "document" without looking first: a message without one gives an
    // undefined value, which ends here.
    if (!file.isObject())
        return;
    const QJsonObject object = file.toObject();
    DownloadFile download;
    download.chatId = chatId;
    download.fileId = object.value(QLatin1String("file_id")).toString();
    // Photos have no "file_name"; readFile then takes the name from the path.
    download.fileName = object.value(QLatin1String("file_name")).toString();
    if (m_downloads.size() >= MaxDownloads) {
        qWarning().noquote() << "[TelegramBotAPI::startDownload] Error:" << m_downloads.size()
                             << "files are being fetched already; file" << download.fileId << "is not";
        emit errorOccured(QStringLiteral("can't get file"));
        return;
    }
    qDebug().noquote() << "[TelegramBotAPI::startDownload] new incomming file" << download.fileId;
    m_downloads.append(download);
}

bool TelegramBotAPI::startDownloadStep()
{
    // Fetched files are handed on, and the next one is started at once:
    // it would otherwise wait for the end of the next long poll.
    while (!m_downloads.isEmpty() && m_downloads.first().done) {
        // Taken off the list before the signal, so a handler finds the list without it and the
        // file is handed on once.
        const DownloadFile done = m_downloads.takeFirst();
        emit newFile(File{done.chatId, done.fileName, done.data});
        // A handler of newFile may have stopped the bot or started a request. The result tells
        // runStep whether the chain is busy.
        if (m_stopped || m_inFlight)
            return m_inFlight;
    }
    if (m_downloads.isEmpty())
        return false;
    DownloadFile &first = m_downloads.first();
    // A file takes several steps: without a URL its place is asked for with "getFile", readFile
    // stores the URL, the next step fetches the bytes, and the one after that hands them on in the
    // loop above.
    if (first.url.isEmpty())
        return sendRequest(SendQuery{GetFile, {{QStringLiteral("file_id"), first.fileId}}}, true) != nullptr;
    if (m_stopped)
        return false;
    QNetworkRequest request(first.url);
    if (m_ownSsl)
        request.setSslConfiguration(m_ssl);
    QNetworkReply *reply = m_network->get(request);
    // The reply gets no method name; httpFinished knows it by this mark.
    reply->setProperty(DownloadProperty, true);
    QTimer::singleShot(RequestTimeoutMs, reply, [reply] {
        if (!reply->isRunning())
            return;
        reply->setProperty(TimedOutProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes && reply->isRunning()) {
            reply->setProperty(TooLargeProperty, true);
            reply->abort();
        }
    });
    m_inFlight = true;
    m_current = reply;
    connect(reply, &QNetworkReply::finished, this, &TelegramBotAPI::httpFinished);
    return true;
}

void TelegramBotAPI::finishDownload(const QByteArray &data, bool failed)
{
    if (m_downloads.isEmpty())
        return;
    if (failed) {
        // A file that cannot be fetched must not hold the chain.
        qDebug().noquote() << "[TelegramBotAPI::finishDownload] file" << m_downloads.first().fileId
                           << "could not be fetched";
        m_downloads.removeFirst();
        emit errorOccured(QStringLiteral("can't get file"));
        return;
    }
    // New files are appended at the end and only the first is worked on, so the bytes belong to
    // the first entry.
    m_downloads.first().data = data;
    m_downloads.first().done = true;
}

void TelegramBotAPI::readFile(bool ok, const QJsonValue &result)
{
    const QJsonObject file = result.toObject();
    const QString path = file.value(QLatin1String("file_path")).toString();
    const QString id = file.value(QLatin1String("file_id")).toString();
    const QUrl url = ok && !path.isEmpty() ? fileUrl(path) : QUrl();
    if (!url.isEmpty()) {
        qDebug().noquote() << "[TelegramBotAPI::readFile] new file :" << path;
        // The same file can wait more than once, for instance when it was sent to two chats. Every
        // entry with this id gets the URL and needs no "getFile" of its own.
        for (DownloadFile &download : m_downloads)
            if (download.fileId == id) {
                download.url = url;
                // The last part of the path serves as the name: "photos/file_1.jpg" gives
                // "file_1.jpg".
                if (download.fileName.isEmpty())
                    download.fileName = path.section(QLatin1Char('/'), -1);
            }
    }
    // The download asked for is the first; one the answer did not name a
    // place for would be asked for again and again.
    if (!m_downloads.isEmpty() && !m_downloads.first().done && m_downloads.first().url.isEmpty()) {
        m_downloads.removeFirst();
        emit errorOccured(QStringLiteral("can't get file"));
    }
}
