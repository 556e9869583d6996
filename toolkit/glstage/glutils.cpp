/*
 * Gathers the helpers that the 3D code shares. Text helpers cut a model file line into three
 * fields and turn them into vectors or colours, with unreadable numbers becoming 0. The box,
 * vector and image helpers are plain calculations, apart from orthToVector, which draws from the
 * process-wide rand. The GL helpers change state of the current context and do not restore it, so
 * the order in which callers use them matters.
 */
#include "glutils.h"

#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTransform>
#include <QtMath>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr float MinExtent = 0.000001f;

// Splits a model file line into its three fields: the text before the first
// TAB, then before the next, then the rest; without a TAB the whole text is
// each field in turn.
void splitFields(const QString &text, QString fields[3])
{
    // With a single TAB the last piece is used twice: 1 TAB 2 gives 1, 2, 2. A third TAB stays
    // inside the last field, which then fails to parse and reads as 0.
    QString rest = text.trimmed();
    for (int i = 0; i < 2; ++i) {
        const int tab = rest.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            fields[i] = rest;
        } else {
            fields[i] = rest.left(tab);
            rest = rest.mid(tab + 1);
        }
    }
    fields[2] = rest;
}

float fieldFloat(const QString &field)
{
    bool ok = false;
    const float value = field.trimmed().toFloat(&ok);  // QString::toFloat is locale-independent
    return ok ? value : 0.f;
}

int fieldInt(const QString &field)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// A uniform number in [0, 1) from the process's rand, as the particle
// system draws them; the generator is left unseeded so runs repeat.
float randomUnit()
{
    return float(rand()) * (1.f / 2147483648.f);
}

}  // namespace

Box3D::Box3D(const QVector<QVector3D> &points)
{
    if (points.isEmpty())
        return;
    QVector3D lo = points.first();
    QVector3D hi = lo;
    for (const QVector3D &p : points) {
        lo = QVector3D(qMin(lo.x(), p.x()), qMin(lo.y(), p.y()), qMin(lo.z(), p.z()));
        hi = QVector3D(qMax(hi.x(), p.x()), qMax(hi.y(), p.y()), qMax(hi.z(), p.z()));
    }
    x = lo.x();
    y = lo.y();
    z = lo.z();
    length = hi.x() - lo.x();
    width = hi.y() - lo.y();
    height = hi.z() - lo.z();
}

// One thin side is enough: a flat 2 by 3 by 0 box counts as empty, and a union then replaces it.
bool Box3D::isEmpty() const
{
    return qAbs(width) < MinExtent || qAbs(length) < MinExtent || qAbs(height) < MinExtent;
}

Box3D &Box3D::operator|=(const Box3D &other)
{
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    // The new minimum waits in locals because the extents still need the old one. Take x 0 with
    // length 2 and another box at -1 with length 1: nx is -1 and the length max(2, 0) + 1 = 3.
    // Overwriting x first would give 2.
    const float nx = qMin(x, other.x);
    const float ny = qMin(y, other.y);
    const float nz = qMin(z, other.z);
    length = qMax(x + length, other.x + other.length) - nx;
    width = qMax(y + width, other.y + other.width) - ny;
    height = qMax(z + height, other.z + other.height) - nz;
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

QVector<QVector3D> Box3D::corners() const
{
    // The index bits pick the side: 1 for far Y, 2 for far Z, 4 for far X. Corner 5 is thus far X,
    // far Y, near Z.
    return {QVector3D(x, y, z),
            QVector3D(x, y + width, z),
            QVector3D(x, y, z + height),
            QVector3D(x, y + width, z + height),
            QVector3D(x + length, y, z),
            QVector3D(x + length, y + width, z),
            QVector3D(x + length, y, z + height),
            QVector3D(x + length, y + width, z + height)};
}

Vector3d::Vector3d(const QString &text)
{
    QString f[3];
    splitFields(text, f);
    p0 = fieldFloat(f[0]);
    p1 = fieldFloat(f[1]);
    p2 = fieldFloat(f[2]);
}

Vector3i::Vector3i(const QString &text)
{
    QString f[3];
    splitFields(text, f);
    p0 = fieldInt(f[0]);
    p1 = fieldInt(f[1]);
    p2 = fieldInt(f[2]);
}

QColor colorFromString(const QString &text)
{
    QString f[3];
    splitFields(text, f);
    // The value is truncated before the range test: 0.5 gives 127 and 1.01 gives 257, which
    // rejects the colour, while 1.002 still passes as 255.
    const int r = int(fieldFloat(f[0]) * 255.f);
    const int g = int(fieldFloat(f[1]) * 255.f);
    const int b = int(fieldFloat(f[2]) * 255.f);
    auto inRange = [](int v) { return v >= 0 && v <= 255; };
    if (!inRange(r) || !inRange(g) || !inRange(b))
        return QColor();
    return QColor(r, g, b);
}

QString findFile(const QString &name, const QStringList &folders)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty())
        return QString();
    const QFileInfo direct(path);
    if (direct.exists())
        return direct.absoluteFilePath();
    // Only the last part is looked up, so C:\tex\Wood.PNG matches wood.png in a listed folder.
    // Without a slash lastIndexOf gives -1 and the whole name is kept.
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.isEmpty())
        return QString();
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries)
            if (entry.fileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return entry.absoluteFilePath();
    }
    return QString();
}

QString readCharsUntilNull(QDataStream &stream)
{
    QString text;
    while (!stream.atEnd()) {
        quint8 byte = 0;
        stream >> byte;
        if (stream.status() != QDataStream::Ok || byte == 0)
            break;
        text.append(QChar(ushort(byte)));
    }
    return text;
}

QVector3D orthToVector(const QVector3D &v, const float &amount)
{
    // The axis is picked at right angles to a nonzero component of v, so the two cannot be
    // parallel and the cross product is not zero. (0, 0, 2) takes Y, giving a = (-1, 0, 0) and b =
    // (0, -1, 0). A zero v yields a zero vector.
    QVector3D axis;
    if (v.x() != 0.f)
        axis = QVector3D(0, 0, 1);
    else if (v.y() != 0.f)
        axis = QVector3D(1, 0, 0);
    else if (v.z() != 0.f)
        axis = QVector3D(0, 1, 0);
    else
        return QVector3D();
    const QVector3D a = QVector3D::crossProduct(v, axis).normalized();
    const QVector3D b = QVector3D::crossProduct(v, a).normalized();
    const float r1 = (randomUnit() - 0.5f) * 2.f * amount;
    const float r2 = (randomUnit() - 0.5f) * 2.f * amount;
    return b * r1 + a * r2;
}

QVector3D rotateVector(const QVector3D &v, const QVector3D &angles)
{
    QMatrix4x4 m;
    // Each rotate multiplies on the right, so the last one acts first. With angles (90, 0, 90) the
    // Y axis turns to Z about X and then stays there; the reverse order would give -X.
    m.rotate(angles.z(), 0, 0, 1);
    m.rotate(angles.y(), 0, 1, 0);
    m.rotate(angles.x(), 1, 0, 0);
    return m.map(v);
}

void setVectorLength(QVector3D &v, const float &length)
{
    const float l = v.length();
    if (l == 0.f)
        return;
    v *= length / l;
}

void lengthenVector(QVector3D &v, const float &add)
{
    const float l = v.length();
    if (l == 0.f || add == 0.f)
        return;
    // (3, 4, 0) with add 2 is scaled by 2 / 5 + 1 = 1.4 to length 7. A negative add shortens, and
    // one beyond the length reverses the vector.
    v *= add / l + 1.f;
}

// QImage turns by quarter turns without resampling; in its y-down frame a
// rotation by 90 degrees is clockwise: source (u, v) lands on (h - 1 - v, u).
QImage rotateQImageLeft(const QImage &image)
{
    const QImage out = image.transformed(QTransform().rotate(90));
    return out.format() == image.format() ? out : out.convertToFormat(image.format());
}

// Counter-clockwise: source (u, v) lands on (v, w - 1 - u).
QImage rotateQImageRight(const QImage &image)
{
    const QImage out = image.transformed(QTransform().rotate(-90));
    return out.format() == image.format() ? out : out.convertToFormat(image.format());
}

// Overwrites the matrices without saving them, so a caller that still needs them must keep them
// first, also before glDrawQuad.
void glResetMatrices()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void glDrawQuad(QOpenGLShaderProgram *program, QVector4D *corners, float x, float y, float w, float h)
{
    glResetMatrices();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    // Triangle strip order: the two points at y, then the two at y + h. The corners argument must
    // hold four vectors in this same order.
    const GLfloat positions[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    const GLfloat texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    if (!program) {
        glColor4f(1, 1, 1, 1);
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i < 4; ++i) {
            glTexCoord2f(texcoords[2 * i], texcoords[2 * i + 1]);
            glVertex2f(positions[2 * i], positions[2 * i + 1]);
        }
        glEnd();
        return;
    }
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    QOpenGLFunctions *f = context->functions();
    // With a buffer bound, the attribute pointers below would be taken as offsets into it instead
    // of addresses of the local arrays.
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    const GLfloat colors[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    GLfloat view[12] = {0};
    if (corners)
        for (int i = 0; i < 4; ++i) {
            view[3 * i] = corners[i].x();
            view[3 * i + 1] = corners[i].y();
            view[3 * i + 2] = corners[i].z();
        }
    const int locColor = program->attributeLocation("stg_Color");
    const int locVertex = program->attributeLocation("stg_Vertex");
    const int locTexture = program->attributeLocation("stg_Texture");
    const int locCorner = program->attributeLocation("view_corner");
    auto feed = [f](int location, int size, const GLfloat *data) {
        if (location < 0)
            return;
        f->glEnableVertexAttribArray(GLuint(location));
        f->glVertexAttribPointer(GLuint(location), size, GL_FLOAT, GL_FALSE, 0, data);
    };
    feed(locColor, 3, colors);
    feed(locVertex, 2, positions);
    feed(locTexture, 2, texcoords);
    feed(locCorner, 3, view);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The arrays fed above end with this function; left enabled, they could make a later draw read
    // dead memory.
    for (int location : {locColor, locVertex, locTexture, locCorner})
        if (location >= 0)
            f->glDisableVertexAttribArray(GLuint(location));
}

QMatrix4x4 getGLMatrix(GLenum which)
{
    GLfloat m[16];
    glGetFloatv(which, m);
    // GL gives the matrix column by column; QMatrix4x4 reads rows from its
    // constructor, so the transpose gives GL's rows.
    return QMatrix4x4(m).transposed();
}

// Replaces the matrix of the current matrix mode. constData runs column by column, as GL expects,
// so no transpose is needed.
void setGLMatrix(const QMatrix4x4 &matrix)
{
    glLoadMatrixf(matrix.constData());
}

void stgMultMatrix(const QMatrix4x4 &matrix)
{
    glMultMatrixf(matrix.constData());
}

QMatrix4x4 glMatrixPerspective(float angle, float aspect, float z_near, float z_far)
{
    Q_UNUSED(z_far);
    const float f = 1.f / std::tan(angle * 0.017453292f * 0.5f);
    const float e = 2.4e-7f;
    // A point at z = -z_near gets clip z -z_near and w z_near, so depth -1. With distance the
    // depth tends to 1 - e, just below 1, so no far plane cuts anything off. An angle of 90
    // degrees makes f equal 1.
    return QMatrix4x4(f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, -(1.f - e), -(2.f - e) * z_near, 0, 0, -1, 0);
}

void glEnableDepth()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

void glDisableDepth()
{
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
}

void glClearFramebuffer(const QColor &color, bool depth)
{
    glClearColor(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
    // glClear obeys the depth mask, so after glDisableDepth the depth buffer keeps its contents
    // even with depth set; glEnableDepth has to come first.
    glClear(depth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
}
