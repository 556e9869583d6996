#pragma once
// Ready-made scene objects that need no model file: a point, a line and an
// axis cross drawn with the fixed-function pipeline, and a box and an
// ellipsoid that build their geometry into the vertex buffer when they are
// initialised. None replaces clone, so a copy is a plain object with the
// primitive's arrays.
//
// Threads: GUI thread, with the view's context current for init and draw.

#include <glstage/globjectbase.h>

class GLSTAGE_EXPORT GLPrimitivePoint : public GLObjectBase
{
public:
    explicit GLPrimitivePoint(double pointSize = 1.0)
        : point_size(pointSize)
    {}
    void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false) override;
    double point_size;
};

class GLSTAGE_EXPORT GLPrimitiveLine : public GLObjectBase
{
public:
    GLPrimitiveLine(const QVector3D &p0 = QVector3D(), const QVector3D &p1 = QVector3D())
        : p0(p0)
        , p1(p1)
    {}
    void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false) override;
    QVector3D p0, p1;
};

class GLSTAGE_EXPORT GLPrimitiveAxis : public GLObjectBase
{
public:
    void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false) override;
};

class GLSTAGE_EXPORT GLPrimitiveCube : public GLObjectBase
{
public:
    GLPrimitiveCube(float length = 1.f, float width = 1.f, float height = 1.f,
                    const QVector3D &position = QVector3D());
    void init() override;
    float length, width, height;
};

class GLSTAGE_EXPORT GLPrimitiveEllipsoid : public GLObjectBase
{
public:
    // segments_h rings between the poles (at least 1; fewer leaves nothing
    // to close the poles with, and init then builds no geometry), and
    // 2 x (segments_wl + 1) points per ring.
    GLPrimitiveEllipsoid(float width = 1.f, float length = 1.f, float height = 1.f, int segments_wl = 10,
                         int segments_h = 10, const QVector3D &position = QVector3D());
    void init() override;
    void putTriangle(const QVector3D &a, const QVector3D &b, const QVector3D &c);
    float width, length, height;
    int segments_wl, segments_h;
};
