#pragma once
// Rows of table block_types of the project database (Qt's default
// connection), written and read straight, as an earlier program or an
// import may have left them, for the tests of the device types page.
// Header only: users link kel, tql_shared and Qt Sql themselves.

#include <kel/nbqt.h>
#include <shared/blocktype.h>

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace BlockTypeRows {

// The bytes of the row's column data; empty when there is no such row.
inline QByteArray record(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    query.exec(QStringLiteral("SELECT data FROM block_types WHERE id=%1").arg(id));
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

// The row's record decoded; the default record when there is no such row.
inline BlockType stored(int id)
{
    return nbqDeserialize<BlockType>(record(id));
}

// A row of the type's id, name and record; a failed statement fails the
// test.
inline void insertType(const BlockType &type)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("INSERT INTO block_types (id,name,data) VALUES (:i,:n,:d)"));
    query.bindValue(QStringLiteral(":i"), type.id);
    query.bindValue(QStringLiteral(":n"), type.name);
    query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

}  // namespace BlockTypeRows
