#pragma once
// Flat tables over the loaded object trees: objects and commands numbered in
// two sequences from 1 (depth first: an object, then its entries, then its
// children, all in key order), and the Input entries listed by device full
// path. Generated script code names objects and commands by these numbers;
// device input finds its candidate commands by path without walking a tree.
//
// The pointers point into the trees that were numbered. They stay valid only
// while those trees are neither restructured, copied over nor destroyed:
// whoever replaces a tree clears and rebuilds the cache.

#include "tqlobject.h"
#include <shared/tql_shared_export.h>

#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

class TQL_SHARED_EXPORT ScriptCache
{
public:
    QMap<unsigned int, TQL::Command *> commandsById;
    QMap<unsigned int, TQL::Object *> objectsById;
    QHash<QString, QVector<TQL::Command *>> commandsByDevice;
    quint32 lastCommandId = 0;
    quint32 lastObjectId = 0;

    void clear();
    // Numbers every object and entry below root and writes id, name and
    // paths into them. Numbers continue after those given since clear().
    // Top-level paths start with prefix when it is not empty.
    void build(TQL::Object &root, const QString &prefix);

private:
    void number(TQL::Object &object, const QStringList &path);
};
