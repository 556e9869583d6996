#include "sessionmanager.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <new>

SessionManager::SessionManager(const QString &fileName)
    : m_fileName(fileName)
{}

QVariant SessionManager::value(const QString &key, const QVariant &defaultValue) const
{
    return m_values.value(key, defaultValue);
}

void SessionManager::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

bool SessionManager::load()
{
    if (m_fileName.isEmpty())
        return false;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(12);
    QVariantMap values;
    try {
        in >> values;
    } catch (const std::bad_alloc &) {
        in.setStatus(QDataStream::ReadCorruptData);
    }
    if (in.status() != QDataStream::Ok) {
        qWarning().noquote() << "[SessionManager::load] Damaged session file" << m_fileName;
        return false;
    }
    m_values = values;
    return true;
}

bool SessionManager::save() const
{
    if (m_fileName.isEmpty())
        return false;
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(12);
    out << m_values;
    return out.status() == QDataStream::Ok && file.commit();
}
