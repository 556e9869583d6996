#include "connectionedit.h"

#include <QDebug>

ConnectionEdit::ConnectionEdit(QObject *parent) : QObject(parent) {}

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
            m_model.devices.remove(i);
            return true;
        }
    return false;
}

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
