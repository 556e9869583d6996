#pragma once
// The geometry of one scene object: up to six per-vertex arrays in main
// memory, packed into one GL array buffer for drawing (vertices, then the
// normals, texture coordinates, colours, tangents and bitangents that are
// present), three floats a vertex for positions. There are no index
// buffers: every three vertices of triangle geometry make a triangle. The
// four main arrays are saved to and read from a compressed VBO file.
//
// Threads: GUI thread; init, rebuffer, draw and destroy need the view's
// context current. Ownership: the buffer name is released by destroy only
// (copies carry the arrays and the name, and only one of them may destroy).

#include <glstage/glstage_export.h>
#include <glstage/glutils.h>

#include <QDataStream>
#include <QOpenGLFunctions>
#include <QString>
#include <QVector>

class QOpenGLShaderProgram;

class GLSTAGE_EXPORT GLVBO : protected QOpenGLFunctions
{
public:
    explicit GLVBO(GLenum usage = GL_DYNAMIC_DRAW);

    void init();
    void destroy();
    void calculateBinormals();
    // Packs and uploads the arrays (emptying them afterwards when asked);
    // true while at least one vertex stays in main memory.
    bool rebuffer(bool clearAfterUpload = false);
    void draw(GLenum type, QOpenGLShaderProgram *program = nullptr, bool simplest = false);
    Box3D boundingBox() const;
    void translatePoints(const QVector3D &offset);
    void scalePoints(const QVector3D &factor);
    void clear();

    bool saveToFile(const QString &path) const;
    bool loadFromFile(const QString &path);

    // Reads one array as Qt writes a QVector<float> (a 32-bit count, then the
    // elements at the stream's float precision) without trusting the count:
    // a count beyond the bytes left is damage (stream status set, array
    // empty), not an allocation.
    static bool readArray(QDataStream &stream, QVector<float> &array);

    // Largest uncompressed VBO file accepted (bytes).
    static constexpr quint32 MaxFileSize = 512u * 1024u * 1024u;

    QVector<float> vertices, normals, texcoords, colors, tangents, bitangents;
    QVector<int> enabled_attribs;
    GLenum usage;
    GLuint buffer = 0;
    int vert_count = 0;
    bool changed = true;
    bool has_normals = false, has_texcoords = false, has_colors = false, has_binormals = false;

private:
    bool resolve();
};
