#pragma once
// What the model importers share: the size limit of a model file, and the
// way a file named inside a model (a texture, a material library, a file:
// URL) is found. Model files come from anywhere, so a name in them is looked
// up only beside the model and in the texture folders: never first in the
// working folder, and a name that leads elsewhere (absolute, a drive letter,
// "..") keeps only its file name.
//
// Threads: GUI thread (the importers' own); the settings are process-wide.

#include <glstage/glstage_export.h>
#include <glstage/glutils.h>
#include <glstage/material.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <QVector>

class GLSTAGE_EXPORT ModelImport
{
public:
    // Files larger than this are refused by every importer (bytes).
    static qint64 max_file_size;

    // True when the name is absolute, starts with a drive letter or holds a
    // ".." part (backslashes count as slashes).
    static bool leadsElsewhere(const QString &name);
    // The name as a model may store it: as written, or only its file name
    // when it leads elsewhere.
    static QString storedName(const QString &name);
    // The absolute path of the file the name means: the name below the
    // model's folder when it stays inside it (or an absolute path inside one
    // of the allowed folders), else the first file of the model's folder and
    // then of GLTextureManagerBase::search_pathes whose name equals the
    // name's file part, letter case ignored; empty when none has it.
    static QString resolve(const QString &name, const QString &modelFolder);

    // False, with "<tag> Error: "<path>" is larger than <n> bytes", when the
    // file is above the limit.
    static bool sizeAllowed(const QString &path, const char *tag);
    // The unit normal of the triangle a, b, c (counter-clockwise), the zero
    // vector for a degenerate one.
    static QVector3D faceNormal(const Vector3d &a, const Vector3d &b, const Vector3d &c);
    // Moves every point by -offset (points relative to an object's pivot).
    static void subtract(QVector<Vector3d> &points, const QVector3D &offset);

    // A copy of the first material of that exact name, else a default one.
    static Material materialByName(const QVector<Material> &materials, const QString &name);

    // The whole file; empty when it cannot be read.
    static QByteArray readAll(const QString &path);
    // The file's lines as the text stream reads them (line ends removed).
    static QStringList readLines(const QString &path);
};
