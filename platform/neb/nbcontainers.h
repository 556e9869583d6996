#pragma once
// Platform containers: Qt's implicitly shared containers behind the platform
// names. NBMap is ordered by key; indexing an absent key inserts a default
// value. Their binary stream forms are in nbbinarystream.h.

#include <QMap>
#include <QPair>
#include <QVector>

template <class T>
using NBVector = QVector<T>;
template <class A, class B>
using NBPair = QPair<A, B>;
template <class K, class V>
using NBMap = QMap<K, V>;
