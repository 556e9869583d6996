/*
 * Produces simple shapes in the object's own coordinates, leaving placement to the matrix loaded
 * before drawing. The point, line and axis cross send their vertices anew at each draw. The box
 * and the ellipsoid instead fill the vertex buffer once in init and inherit their drawing, so a
 * changed dimension shows only after init runs again. Both wind their faces counter-clockwise seen
 * from outside, with one flat normal per face.
 */
#include "glprimitives.h"

#include <QDebug>

#include <GL/gl.h>

#include <cmath>

namespace {

// Sets three components only, which makes alpha 1: the material's transparency has no effect on
// these shapes.
void diffuseColour(const Material &m)
{
    glColor3f(float(m.color_diffuse.redF()), float(m.color_diffuse.greenF()), float(m.color_diffuse.blueF()));
}

// Emits one segment and is valid only between glBegin(GL_LINES) and glEnd.
void line(const QVector3D &a, const QVector3D &b)
{
    glVertex3f(a.x(), a.y(), a.z());
    glVertex3f(b.x(), b.y(), b.z());
}

}  // namespace

void GLPrimitivePoint::draw(QOpenGLShaderProgram *, bool)
{
    // Replaces the point size the renderer derived from the line width. It has to come before
    // glBegin, since GL refuses the call inside a primitive.
    glPointSize(float(point_size));
    diffuseColour(material);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
}

void GLPrimitiveLine::draw(QOpenGLShaderProgram *, bool)
{
    diffuseColour(material);
    glBegin(GL_LINES);
    line(p0, p1);
    glEnd();
}

void GLPrimitiveAxis::draw(QOpenGLShaderProgram *, bool)
{
    // Each arrow head is four strokes from the tip at 1 back to h, spread s to each side, so it is
    // 0.1 long. The colours are fixed per axis and ignore the material.
    const float h = 0.9f, s = 0.07f;
    glBegin(GL_LINES);
    glColor3f(0.8f, 0, 0);
    line({-1, 0, 0}, {1, 0, 0});
    for (const QVector3D &t :
         {QVector3D(h, s, 0), QVector3D(h, -s, 0), QVector3D(h, 0, s), QVector3D(h, 0, -s)})
        line({1, 0, 0}, t);
    glColor3f(0, 0.75f, 0);
    line({0, -1, 0}, {0, 1, 0});
    for (const QVector3D &t :
         {QVector3D(0, h, s), QVector3D(0, h, -s), QVector3D(s, h, 0), QVector3D(-s, h, 0)})
        line({0, 1, 0}, t);
    glColor3f(0, 0, 0.8f);
    line({0, 0, -1}, {0, 0, 1});
    for (const QVector3D &t :
         {QVector3D(s, 0, h), QVector3D(-s, 0, h), QVector3D(0, s, h), QVector3D(0, -s, h)})
        line({0, 0, 1}, t);
    glEnd();
}

GLPrimitiveCube::GLPrimitiveCube(float length_, float width_, float height_, const QVector3D &position_)
    : length(length_)
    , width(width_)
    , height(height_)
{
    // init stores four vertices per face, so the buffer must be drawn as quads.
    primitive = GL_QUADS;
    position = position_;
    buildTransform();
}

// Corners are not shared, because each face needs its own normal and texture corners: 6 faces x 4
// give 24 vertices.
void GLPrimitiveCube::init()
{
    vbo.init();
    vbo.changed = true;
    vbo.vertices.clear();
    vbo.normals.clear();
    vbo.texcoords.clear();
    const float a = length / 2.f, b = width / 2.f, c = height / 2.f;
    struct Quad
    {
        QVector3D normal;
        QVector3D v[4];
    };
    const Quad quads[6] = {
        {{0, -1, 0}, {{-a, -b, -c}, {a, -b, -c}, {a, -b, c}, {-a, -b, c}}},
        {{0, 1, 0}, {{-a, b, -c}, {-a, b, c}, {a, b, c}, {a, b, -c}}},
        {{-1, 0, 0}, {{-a, -b, -c}, {-a, -b, c}, {-a, b, c}, {-a, b, -c}}},
        {{1, 0, 0}, {{a, -b, -c}, {a, b, -c}, {a, b, c}, {a, -b, c}}},
        {{0, 0, -1}, {{-a, -b, -c}, {-a, b, -c}, {a, b, -c}, {a, -b, -c}}},
        {{0, 0, 1}, {{-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}}},
    };
    // Corners are paired by their order in the face, so the texture's direction differs: u runs
    // along x on the -y face but along z on the +y face.
    const float tex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (const Quad &q : quads)
        for (int i = 0; i < 4; ++i) {
            vbo.vertices << q.v[i].x() << q.v[i].y() << q.v[i].z();
            vbo.normals << q.normal.x() << q.normal.y() << q.normal.z();
            vbo.texcoords << tex[2 * i] << tex[2 * i + 1];
        }
    is_init = true;
    vbo.rebuffer(false);
}

// Takes width before length, the reverse of the cube. In both shapes length lies along x and width
// along y.
GLPrimitiveEllipsoid::GLPrimitiveEllipsoid(float width_, float length_, float height_, int segments_wl_,
                                           int segments_h_, const QVector3D &position_)
    : width(width_)
    , length(length_)
    , height(height_)
    , segments_wl(segments_wl_)
    , segments_h(segments_h_)
{
    position = position_;
    buildTransform();
}

// Appends three unshared vertices with the normal of b - a and c - a. The corners must run
// counter-clockwise from outside, or the normal points inwards.
void GLPrimitiveEllipsoid::putTriangle(const QVector3D &a, const QVector3D &b, const QVector3D &c)
{
    const QVector3D n = QVector3D::crossProduct(b - a, c - a).normalized();
    for (const QVector3D &p : {a, b, c}) {
        vbo.vertices << p.x() << p.y() << p.z();
        vbo.normals << n.x() << n.y() << n.z();
    }
    vbo.changed = true;
}

void GLPrimitiveEllipsoid::init()
{
    vbo.clear();
    vbo.init();
    const int n = segments_h;
    // Without a ring nothing closes the poles (the triangles below would
    // index outside the points), and a negative wl gives no ring points.
    if (n < 1 || segments_wl < 0) {
        qDebug() << "[GLPrimitiveEllipsoid::init] refused: segments_h" << segments_h << "segments_wl"
                 << segments_wl;
        // Marked as done although nothing was built, otherwise the renderer would call init and
        // log again at every traversal.
        is_init = true;
        vbo.rebuffer(false);
        return;
    }
    // Points per ring: the default 10 gives 22. With 10 rings that makes 222 points and 2 x 22 x
    // 10 = 440 triangles.
    const int m = 2 * (segments_wl + 1);
    QVector<QVector3D> pts;
    pts.reserve(n * m + 2);
    // Index 0 is the bottom pole; point i of ring j then sits at 1 + (j - 1) x m + i, so k - m is
    // the point directly below k.
    pts.append(QVector3D(0, 0, -height / 2.f));
    for (int j = 1; j <= n; ++j) {
        const double t = double(j) / double(n + 1) * 3.1415927;
        const float z = float(-std::cos(t) * height / 2.0);
        const float s = float(std::sqrt(1.0 - std::cos(t) * std::cos(t)));
        for (int i = 0; i < m; ++i) {
            const double phi = double(i) / double(segments_wl + 1) * 3.1415927;
            pts.append(QVector3D(float(length / 2.0 * s * std::cos(phi)),
                                 float(width / 2.0 * s * std::sin(phi)), z));
            const int k = pts.size() - 1;
            if (i > 0) {
                if (j == 1) {
                    putTriangle(pts[0], pts[k], pts[k - 1]);
                } else {
                    putTriangle(pts[k - m - 1], pts[k], pts[k - 1]);
                    putTriangle(pts[k - m], pts[k], pts[k - m - 1]);
                }
            }
        }
        // The loop joins each point to its predecessor only, so the gap between the last point k
        // and the ring's first, k - m + 1, is closed here.
        const int k = pts.size() - 1;
        if (j == 1) {
            putTriangle(pts[0], pts[k - m + 1], pts[k]);
        } else {
            putTriangle(pts[k - m + 1], pts[k], pts[k - m]);
            putTriangle(pts[k - m + 1], pts[k - m], pts[k - 2 * m + 1]);
        }
    }
    pts.append(QVector3D(0, 0, height / 2.f));
    const int e = pts.size() - 1;
    // Closes the top fan's seam, from the last ring's final point back to its first at e - m.
    putTriangle(pts[e - 1], pts[e - m], pts[e]);
    for (int q = 0; q <= m - 2; ++q)
        putTriangle(pts[e - m + q], pts[e - m + q + 1], pts[e]);
    is_init = true;
    vbo.rebuffer(false);
}
