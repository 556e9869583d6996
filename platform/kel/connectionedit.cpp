/*
 * Edits a connection model in memory and converts it to the forms in which it is stored. Devices
 * and filters are looked up by name, so adding one that exists replaces it in place. The file
 * writer takes both the model text and its ASCII form and packs each into compressed Base64.
 */
#include "connectionedit.h"

#include "qnbconfig.h"
#include <neb/nbbytearray.h>

#include <QDebug>
#include <QFile>

ConnectionEdit::ConnectionEdit(QObject *parent)
    : QObject(parent)
{}

void ConnectionEdit::addDevice(const QString &name, const QString &fullPath)
{
    for (NBConnectionModel::Device &d : m_model.devices)
        if (d.name == name) {
            d.fullPath = fullPath;
            return;
        }
    m_model.devices.append({name, fullPath});
}

bool ConnectionEdit::removeDevice(const QString &name)
{
    for (int i = 0; i < m_model.devices.size(); ++i)
        if (m_model.devices.at(i).name == name) {
            // Returning at once is enough, because addDevice() keeps names unique, and it avoids
            // going on with shifted indexes.
            m_model.devices.remove(i);
            return true;
        }
    return false;
}

// Like addDevice(), replaces a filter of the same name at its position, so the order of filters
// holds.
void ConnectionEdit::addFilter(const NBConnectionModel::Filter &filter)
{
    for (NBConnectionModel::Filter &f : m_model.filters)
        if (f.name == filter.name) {
            f = filter;
            return;
        }
    m_model.filters.append(filter);
}

void ConnectionEdit::clear()
{
    m_model = NBConnectionModel();
}

bool ConnectionEdit::setModel(const QByteArray &model)
{
    QString error;
    if (NBConnectionModel::fromText(model, &m_model, &error))
        return true;
    qWarning().noquote() << "[ConnectionEdit::setModel] Error: connection model not loaded:" << error;
    return false;
}

QString ConnectionEdit::configuration() const
{
    // Outside strings the JSON text is ASCII, so escaping every character
    // above 0x7f (surrogates one by one) keeps it valid.
    const QString text = QString::fromUtf8(model());
    QString ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            ascii.append(c);
        else
            ascii.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    return ascii;
}

bool ConnectionEdit::saveToCMFile(const QString &path) const
{
    // Written from scratch: the file holds exactly these keys.
    QNBConfig config;
    config.setValue(QStringLiteral("name"), name(), QStringLiteral("s"), false);
    config.setValue(QStringLiteral("model"), encodeCMValue(model()), QStringLiteral("s"), false);
    // toLatin1() loses nothing here, since configuration() yields ASCII alone.
    config.setValue(QStringLiteral("config"), encodeCMValue(configuration().toLatin1()), QStringLiteral("s"),
                    false);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(config.writeAll().toUtf8()) < 0) {
        qWarning().noquote() << "[ConnectionEdit::saveToCMFile] Error: can`t write" << path
                             << file.errorString();
        return false;
    }
    return true;
}

QString ConnectionEdit::encodeCMValue(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    return QString::fromLatin1(qCompress(bytes, 9).toBase64());
}

// Surrounding white space is ignored. *ok is set to true first and turned false on failure, so the
// caller need not initialise it.
QByteArray ConnectionEdit::decodeCMValue(const QString &text, bool *ok)
{
    constexpr quint32 kMaxSize = 16u << 20;
    if (ok)
        *ok = true;
    if (text.trimmed().isEmpty())
        return QByteArray();
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray bytes;
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok)
        NBByteArray::uncompress(decoded.decoded, &bytes, kMaxSize);
    // encodeCMValue() writes empty bytes as empty text, handled above, so an empty result at this
    // point counts as a failure, whether from Base64 or from decompression.
    if (bytes.isEmpty()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    return bytes;
}
