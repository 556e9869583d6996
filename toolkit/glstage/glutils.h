#pragma once
// Small shared pieces of the 3D library: the bounding box, the text-parsed
// vectors and colours of model files, the file lookup in the texture
// folders, vector and image helpers, and thin wrappers around the
// fixed-function matrix stack, depth and clear state. Every GL function here
// acts on the current context and runs on the GUI thread.

#include <glstage/glstage_export.h>

#include <QColor>
#include <QDataStream>
#include <QImage>
#include <QMatrix4x4>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <QVector4D>
#include <QVector>
#include <qopengl.h>

class QOpenGLShaderProgram;

// An axis-aligned box: the minimum corner and the extents. The Y extent
// (width) comes before the X extent (length), as stored files have it.
struct GLSTAGE_EXPORT Box3D
{
    Box3D() = default;
    // The box around the points; all zero for none.
    explicit Box3D(const QVector<QVector3D> &points);

    bool isEmpty() const;
    // Union in place. An empty box becomes the other one; the other box is
    // taken as it is, so a box of zero size still pulls the union out to its
    // point.
    Box3D &operator|=(const Box3D &other);
    QVector<QVector3D> corners() const;

    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float width = 0.f;
    float length = 0.f;
    float height = 0.f;
};

// Three numbers of a model file line, separated by single TABs.
struct GLSTAGE_EXPORT Vector3d
{
    Vector3d() = default;
    Vector3d(float a, float b, float c)
        : p0(a)
        , p1(b)
        , p2(c)
    {}
    explicit Vector3d(const QString &text);
    float p0 = 0.f;
    float p1 = 0.f;
    float p2 = 0.f;
};

struct GLSTAGE_EXPORT Vector3i
{
    Vector3i() = default;
    Vector3i(int a, int b, int c)
        : p0(a)
        , p1(b)
        , p2(c)
    {}
    explicit Vector3i(const QString &text);
    int p0 = 0;
    int p1 = 0;
    int p2 = 0;
};

// Red, green and blue in 0 .. 1 separated by TABs; an invalid colour when a
// component lies outside.
GLSTAGE_EXPORT QColor colorFromString(const QString &text);

// The absolute path of a file named as written, or else of the first file in
// the folders whose name equals the name's file part, letter case ignored;
// empty when none has it. Names come from model files, so they are compared
// literally: *, ? and [ ] in them are plain characters.
GLSTAGE_EXPORT QString findFile(const QString &name, const QStringList &folders);

// Bytes up to a zero byte (consumed), as Latin-1; the end of the stream ends
// the text too.
GLSTAGE_EXPORT QString readCharsUntilNull(QDataStream &stream);

// A random vector perpendicular to v, each of its two parts within
// [-amount, amount).
GLSTAGE_EXPORT QVector3D orthToVector(const QVector3D &v, const float &amount);
// v turned about X, then Y, then Z by the angles in degrees.
GLSTAGE_EXPORT QVector3D rotateVector(const QVector3D &v, const QVector3D &angles);
GLSTAGE_EXPORT void setVectorLength(QVector3D &v, const float &length);
GLSTAGE_EXPORT void lengthenVector(QVector3D &v, const float &add);

// Quarter turns: left is clockwise, right counter-clockwise (the cube-map
// faces depend on these directions).
GLSTAGE_EXPORT QImage rotateQImageLeft(const QImage &image);
GLSTAGE_EXPORT QImage rotateQImageRight(const QImage &image);

// One rectangle, by default the whole viewport in normalised device
// coordinates; with a program its vertices go to the stg_ attributes and the
// corner vectors to "view_corner".
GLSTAGE_EXPORT void glDrawQuad(QOpenGLShaderProgram *program = nullptr, QVector4D *corners = nullptr,
                               float x = -1.f, float y = -1.f, float w = 2.f, float h = 2.f);

// Identity into the texture, projection and model-view matrices, in this
// order, leaving the model-view matrix current.
GLSTAGE_EXPORT void glResetMatrices();
GLSTAGE_EXPORT QMatrix4x4 getGLMatrix(GLenum which);
GLSTAGE_EXPORT void setGLMatrix(const QMatrix4x4 &matrix);
GLSTAGE_EXPORT void stgMultMatrix(const QMatrix4x4 &matrix);
// The projection of the view's camera, its far plane at infinity (z_far is
// not used); the shaders rebuild depth with the same epsilon.
GLSTAGE_EXPORT QMatrix4x4 glMatrixPerspective(float angle, float aspect, float z_near, float z_far);

GLSTAGE_EXPORT void glEnableDepth();
GLSTAGE_EXPORT void glDisableDepth();
GLSTAGE_EXPORT void glClearFramebuffer(const QColor &color = Qt::black, bool depth = true);

Q_DECLARE_TYPEINFO(Box3D, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(Vector3d, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(Vector3i, Q_PRIMITIVE_TYPE);
