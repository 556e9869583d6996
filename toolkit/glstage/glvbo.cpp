/*
 * Builds per-triangle tangents, packs the CPU-side arrays into one block of floats, uploads it and
 * draws from it. The upload and the drawing share no layout table: rebuffer records which arrays
 * were present and the vertex count, and draw rebuilds the block offsets from those fields, so the
 * packing order in the two must match. Edits to the points just raise the changed flag, and the
 * next draw that gets past its early exits uploads them. Saving and loading go through the main
 * arrays alone, so tangents are derived again at each upload.
 */
#include "glvbo.h"

#include <neb/nbbytearray.h>

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QSaveFile>

#include <GL/gl.h>

#include <cmath>
#include <neb/nbsavefile.h>

GLVBO::GLVBO(GLenum usage_)
    : usage(usage_)
{}

bool GLVBO::resolve()
{
    // Geometry is built on the CPU and may be prepared before any context
    // exists (importers, tools); only the GL calls need one.
    if (!QOpenGLContext::currentContext())
        return false;
    initializeOpenGLFunctions();
    return true;
}

void GLVBO::init()
{
    // The name is generated once, so a second init keeps the existing buffer and merely marks the
    // data for upload.
    if (resolve() && buffer == 0)
        glGenBuffers(1, &buffer);
    changed = true;
}

void GLVBO::destroy()
{
    if (buffer != 0 && resolve())
        glDeleteBuffers(1, &buffer);
    // Zero makes draw return early and lets a later init generate a new name.
    buffer = 0;
}

void GLVBO::calculateBinormals()
{
    tangents.clear();
    bitangents.clear();
    const int floats = vertices.size();
    // Each vertex needs two texture floats for its three position floats: 18 position floats need
    // exactly 12. Otherwise the tangent arrays stay empty, which rebuffer takes as having none.
    if (floats == 0 || texcoords.size() != floats / 3 * 2 || floats < 9)
        return;
    const int triangles = floats / 9;
    tangents.reserve(triangles * 9);
    bitangents.reserve(triangles * 9);
    for (int k = 0; k < triangles; ++k) {
        const float *v = vertices.constData() + 9 * k;
        const float *t = texcoords.constData() + 6 * k;
        const QVector3D p0(v[0], v[1], v[2]), p1(v[3], v[4], v[5]), p2(v[6], v[7], v[8]);
        const QVector3D dp1 = p1 - p0, dp2 = p2 - p0;
        const float ds1 = t[2] - t[0], dt1 = t[3] - t[1], ds2 = t[4] - t[0], dt2 = t[5] - t[1];
        // Solves the edge equations for the directions in which s and t grow, leaving out the
        // common divisor because the length is normalised next. For points (0,0,0), (1,0,0),
        // (0,1,0) with texture coordinates (0,0), (1,0), (0,1) the tangent is (1,0,0) and the
        // bitangent (0,1,0).
        QVector3D tangent = dp1 * dt2 - dp2 * dt1;
        QVector3D bitangent = dp2 * ds1 - dp1 * ds2;
        // A triangle with collapsed texture coordinates gives a zero vector, which is kept as it
        // is to avoid dividing by zero.
        if (tangent.length() > 0.f)
            tangent /= tangent.length();
        if (bitangent.length() > 0.f)
            bitangent /= bitangent.length();
        // The same vector is repeated for the three corners, since drawing is unindexed and needs
        // one entry per vertex.
        for (int i = 0; i < 3; ++i) {
            tangents << tangent.x() << tangent.y() << tangent.z();
            bitangents << bitangent.x() << bitangent.y() << bitangent.z();
        }
    }
}

bool GLVBO::rebuffer(bool clearAfterUpload)
{
    const bool gl = resolve();
    calculateBinormals();
    QVector<float> data = vertices;
    // These flags describe what is in the buffer, not what is in memory, so they stay valid for
    // draw after the arrays have been emptied.
    has_normals = !normals.isEmpty();
    has_texcoords = !texcoords.isEmpty();
    has_colors = !colors.isEmpty();
    has_binormals = !tangents.isEmpty();
    data << normals << texcoords << colors;
    if (has_binormals)
        data << tangents << bitangents;
    if (gl && buffer != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()) * GLsizeiptr(sizeof(float)), data.constData(),
                     usage);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    changed = false;
    // Taken before the arrays may be emptied, because draw relies on it once the vertices are gone
    // from memory. Clearing also makes the return value false.
    vert_count = vertices.size() / 3;
    if (clearAfterUpload)
        clear();
    return vertices.size() >= 3;
}

void GLVBO::draw(GLenum type, QOpenGLShaderProgram *program, bool simplest)
{
    // The vertex count starts at 0, so the first upload has to come from a call to rebuffer; the
    // changed flag alone does not get past this test.
    if (buffer == 0 || vert_count == 0 || !resolve())
        return;
    if (changed)
        rebuffer(false);
    // Read after the possible upload above, which can alter the count.
    const int n = vert_count;
    auto offset = [](qintptr floats) {
        return reinterpret_cast<const void *>(floats * qintptr(sizeof(float)));
    };
    // Offsets count floats, and an absent array takes no room. With 3 vertices, normals, texture
    // coordinates and tangents but no colours, the blocks start at 9, 18, 24, 24 and 33 floats;
    // the unused colour offset coincides with that of the tangents.
    const qintptr normalsAt = 3 * n;
    const qintptr texAt = normalsAt + (has_normals ? 3 * n : 0);
    const qintptr colorsAt = texAt + (has_texcoords ? 2 * n : 0);
    const qintptr tangentsAt = colorsAt + (has_colors ? 4 * n : 0);
    const qintptr bitangentsAt = tangentsAt + 3 * n;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (!program) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, offset(0));
        if (!simplest) {
            auto clientArray = [](GLenum array, bool on) {
                if (on)
                    glEnableClientState(array);
                else
                    glDisableClientState(array);
            };
            // Absent arrays are switched off explicitly, as client state left on by an earlier
            // draw would make GL read through an old pointer.
            clientArray(GL_NORMAL_ARRAY, has_normals);
            if (has_normals)
                glNormalPointer(GL_FLOAT, 0, offset(normalsAt));
            clientArray(GL_TEXTURE_COORD_ARRAY, has_texcoords);
            if (has_texcoords)
                glTexCoordPointer(2, GL_FLOAT, 0, offset(texAt));
            clientArray(GL_COLOR_ARRAY, has_colors);
            if (has_colors)
                glColorPointer(4, GL_FLOAT, 0, offset(colorsAt));
        }
    } else {
        enabled_attribs.clear();
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        auto attribute = [&](const char *name, bool present, int size, qintptr at) {
            // The location is negative when the linked program has no active attribute of that
            // name, so a shader may use any subset of these.
            const int location = program->attributeLocation(name);
            if (location < 0)
                return;
            if (present) {
                glEnableVertexAttribArray(GLuint(location));
                glVertexAttribPointer(GLuint(location), size, GL_FLOAT, GL_FALSE, 0, offset(at));
                enabled_attribs.append(location);
            } else {
                glDisableVertexAttribArray(GLuint(location));
            }
        };
        attribute("stg_Vertex", true, 3, 0);
        if (!simplest) {
            attribute("stg_Normal", has_normals, 3, normalsAt);
            attribute("stg_Texture", has_texcoords, 2, texAt);
            attribute("stg_Color", has_colors, 4, colorsAt);
            attribute("stg_Tangent", has_binormals, 3, tangentsAt);
            attribute("stg_Bitangent", has_binormals, 3, bitangentsAt);
        }
    }
    glDrawArrays(type, 0, n);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Attribute arrays are global state in a compatibility context, so those enabled above are
    // switched off again for the next object. On the fixed-function path the list is already
    // empty.
    for (int location : qAsConst(enabled_attribs))
        glDisableVertexAttribArray(GLuint(location));
    enabled_attribs.clear();
}

Box3D GLVBO::boundingBox() const
{
    // Works from the arrays in memory, so it returns a default box once they have been cleared.
    // Points (1,2,3) and (4,0,5) give the corner (1,0,3) and the sizes 3, 2 and 2.
    Box3D box;
    const int points = vertices.size() / 3;
    if (points < 1)
        return box;
    const float *v = vertices.constData();
    float lo[3] = {v[0], v[1], v[2]};
    float hi[3] = {v[0], v[1], v[2]};
    for (int i = 1; i < points; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = qMin(lo[c], v[3 * i + c]);
            hi[c] = qMax(hi[c], v[3 * i + c]);
        }
    box.x = lo[0];
    box.y = lo[1];
    box.z = lo[2];
    box.length = hi[0] - lo[0];
    box.width = hi[1] - lo[1];
    box.height = hi[2] - lo[2];
    return box;
}

void GLVBO::translatePoints(const QVector3D &d)
{
    const int points = vertices.size() / 3;
    for (int i = 0; i < points; ++i) {
        vertices[3 * i] += d.x();
        vertices[3 * i + 1] += d.y();
        vertices[3 * i + 2] += d.z();
    }
    // With no vertices in memory the flag is left alone; raising it would make draw replace the
    // uploaded geometry with an empty buffer.
    if (!vertices.isEmpty())
        changed = true;
}

void GLVBO::scalePoints(const QVector3D &s)
{
    // Scales about the origin of the stored coordinates and touches positions only.
    const int points = vertices.size() / 3;
    for (int i = 0; i < points; ++i) {
        vertices[3 * i] *= s.x();
        vertices[3 * i + 1] *= s.y();
        vertices[3 * i + 2] *= s.z();
    }
    if (!vertices.isEmpty())
        changed = true;
}

void GLVBO::clear()
{
    // Leaves the changed flag and the vertex count as they are, so geometry already uploaded can
    // still be drawn.
    vertices.clear();
    normals.clear();
    texcoords.clear();
    colors.clear();
}

bool GLVBO::readArray(QDataStream &stream, QVector<float> &array)
{
    array.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    // A stream defaults to double precision, where each float takes 8 bytes, so a count of 9 needs
    // 72 bytes. The product is formed in 64 bits because a 32-bit one could wrap and pass the
    // test.
    const qint64 width = stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
    QIODevice *device = stream.device();
    const qint64 left = device ? device->bytesAvailable() : 0;
    if (qint64(count) * width > left) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    array.resize(int(count));
    for (quint32 i = 0; i < count; ++i)
        stream >> array[int(i)];
    if (stream.status() != QDataStream::Ok) {
        array.clear();
        return false;
    }
    return true;
}

bool GLVBO::saveToFile(const QString &path) const
{
    if (path.isEmpty())
        return false;
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    // The order must match the list of arrays in loadFromFile, as nothing in the data names them.
    out << vertices << normals << texcoords << colors;
    // Written beside the old file and moved over it only when complete, so a
    // failed write keeps what was there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray packed = qCompress(raw);
    if (file.write(packed) != packed.size()) {
        file.cancelWriting();
        return false;
    }
    return NBSaveFile::commit(file);
}

bool GLVBO::loadFromFile(const QString &path)
{
    // The early exits up to the decompression leave the current geometry untouched; after that the
    // arrays are overwritten.
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray packed = file.readAll();
    file.close();
    if (packed.isEmpty())
        return false;
    QByteArray raw;
    NBByteArray::uncompress(packed, &raw, MaxFileSize);
    QDataStream in(raw);
    QVector<float> *const arrays[4] = {&vertices, &normals, &texcoords, &colors};
    // A stream keeps its first error, so damage in one array also empties those after it while
    // earlier ones survive. If nothing was decompressed, the first count already fails and all
    // four end up empty.
    for (QVector<float> *array : arrays)
        if (!readArray(in, *array))
            array->clear();
    changed = true;
    return vertices.size() >= 3;
}
