#pragma once
// Builder of connection models: holds a model (name, named devices with
// full paths, packet filters) and gives back its text, which device pools
// (NBConnection, QNBConnection) load. It needs no display, so programs
// without one build models with it; ConnectionEditDialog is the user's
// editor on top of it.

#include <kel/kel_export.h>
#include <neb/nbconnection.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class KEL_EXPORT ConnectionEdit : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionEdit(QObject *parent = nullptr);

    // The model's own name; empty until set (pools then use "conn").
    QString name() const { return m_model.name; }
    void setName(const QString &name) { m_model.name = name; }

    // Adds a device; a name the model already holds gets the new path and
    // keeps its place.
    void addDevice(const QString &name, const QString &fullPath);
    bool removeDevice(const QString &name);
    QVector<NBConnectionModel::Device> devices() const { return m_model.devices; }
    void addFilter(const NBConnectionModel::Filter &filter);
    QVector<NBConnectionModel::Filter> filters() const { return m_model.filters; }
    void clear();

    // The model text.
    QByteArray model() const { return m_model.toText(); }
    // Takes a model text, its name included. A damaged text logs an error
    // line and leaves the editor empty (false).
    bool setModel(const QByteArray &model);
    // The text a pool is configured from (NBConnection::configureFromString):
    // the model text with every non-ASCII character written as a JSON \u
    // escape, so that it survives being stored as Latin-1 bytes.
    QString configuration() const;

    // Writes a connection model file (".cm") with the keys "name", "model"
    // and "config"; false when it cannot be written.
    bool saveToCMFile(const QString &path) const;

    // The value form of "model" and "config" in ".cm" files: qCompress at
    // level 9, then Base64; empty bytes give an empty text.
    static QString encodeCMValue(const QByteArray &bytes);
    // The reverse. An empty text gives empty bytes; a text that is not such a
    // value, or states an uncompressed size over 16 MiB, gives empty bytes
    // and false in *ok.
    static QByteArray decodeCMValue(const QString &text, bool *ok = nullptr);

private:
    NBConnectionModel m_model;
};
