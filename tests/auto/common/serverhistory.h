#pragma once
// What the real server stored for a project's variable: the (time, value)
// rows of its history, oldest first, read from the server's files in the
// rig's working folder ("projects/<project>.dat" names the variables,
// "projects/<project>_history.dat" holds one table per variable).
// Read-only, so a running server is not disturbed.

#include "serverrig.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace ServerHistory {

inline QList<QPair<qint64, double>> rows(const ServerRig &rig, const QString &project,
                                         const QString &variable)
{
    QList<QPair<qint64, double>> out;
    const QString connection = QStringLiteral("server-history");
    {
        // The variable's id is its row in the variables file; its history
        // is the table var<id> of the history file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        db.setDatabaseName(rig.workPath(QStringLiteral("projects/") + project + QStringLiteral(".dat")));
        int id = -1;
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id FROM variables WHERE name = ?"));
            q.addBindValue(variable);
            if (q.exec() && q.next())
                id = q.value(0).toInt();
            db.close();
        }
        if (id >= 0) {
            db.setDatabaseName(
                rig.workPath(QStringLiteral("projects/") + project + QStringLiteral("_history.dat")));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT time, value FROM var%1 ORDER BY time").arg(id)))
                    while (q.next())
                        out.append({q.value(0).toLongLong(), q.value(1).toDouble()});
                db.close();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return out;
}

}  // namespace ServerHistory
