#pragma once
// Builder of connection models: holds a model (name, named devices with
// full paths, packet filters) and gives back its text, which device pools
// (NBConnection, QNBConnection) load. The editing dialog of the tools sits
// on top of it.

#include "nbconnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class ConnectionEdit : public QObject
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
    // the model text itself.
    QString configuration() const { return QString::fromUtf8(model()); }

private:
    NBConnectionModel m_model;
};
