#pragma once
// Keeps the session values of a window (positions, last choices) and stores
// them in a file of its own. A manager without a file keeps its values in
// memory only.
//
// File form (toolkit's choice): a Qt data stream (version 12) holding one
// QVariantMap.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <kel/kel_export.h>

class KEL_EXPORT SessionManager
{
public:
    explicit SessionManager(const QString &fileName = QString());

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const { return m_values.contains(key); }
    void remove(const QString &key) { m_values.remove(key); }
    void clear() { m_values.clear(); }
    QVariantMap values() const { return m_values; }

    // Replaces the values with the file's; false (values unchanged) when
    // there is no file name or the file is missing or damaged.
    bool load();
    // Writes the values atomically; false when there is no file name or the
    // file cannot be written.
    bool save() const;

private:
    QString m_fileName;
    QVariantMap m_values;
};
