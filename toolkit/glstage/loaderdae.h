#pragma once
// The COLLADA (.dae) importer: effects as materials (with their images),
// geometries made of triangle sets, point and spot lights, and the first
// visual scene, flattened: every instanced geometry part and light becomes a
// child of the root, placed by the composed matrix of its node.

#include <glstage/globjectbase.h>

#include <QColor>
#include <QDomElement>
#include <QMatrix4x4>
#include <QPair>
#include <QString>
#include <QVector4D>
#include <QVector>

// A new root (scale 0.001, no name); the caller owns it. Null when no file is
// at the path, it is larger than ModelImport::max_file_size, it declares a
// document type (entity definitions are refused) or it is not well-formed
// XML. The scale argument is not used.
GLSTAGE_EXPORT GLObjectBase *loadFromDAEFile(const QString &path, float scale = 1.f);

// The number of the element's first "float" child; 0 without one.
GLSTAGE_EXPORT float readXMLFloat(const QDomElement &e);
// The colour of the element's first "color" child: three or four fractions;
// invalid for fewer or for one outside 0 .. 1.
GLSTAGE_EXPORT QColor readXMLColor(const QDomElement &e);
// Three numbers (w 0) or four; all zero for any other count.
GLSTAGE_EXPORT QVector4D readXMLVector(const QDomElement &e);
// Sixteen numbers row by row; the identity for any other count.
GLSTAGE_EXPORT QMatrix4x4 readXMLMatrix(const QDomElement &e);
// The local file path of the image the element's "texture" names through
// the profile's parameters; empty when it names none or no "file:" URL.
GLSTAGE_EXPORT QString readXMLTexture(const QDomElement &e, const QDomElement &profile,
                                      const QDomElement &images);

// (instance identifier, node name) with the node's matrix; the identifier is
// empty for a node's own entry.
using DAEPlacement = QPair<QPair<QString, QString>, QMatrix4x4>;
// Appends the placements of the node and of the nodes below it.
GLSTAGE_EXPORT void readScene(const QDomElement &node, QMatrix4x4 m, QVector<DAEPlacement> &out,
                              QString name);

class GLSTAGE_EXPORT LoaderDAE
{
public:
    // One material per effect, named by its id. Texture paths are looked up
    // beside the model (modelFolder) and in the texture folders; without a
    // folder they keep only a name that stays inside.
    static QVector<Material> readMaterials(const QDomElement &effects, const QDomElement &images, bool fbx,
                                           const QString &modelFolder = QString());
    static Material materialByName(const QVector<Material> &materials, const QString &name);
};
