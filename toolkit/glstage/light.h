#pragma once
// A scene object that lights the scene: omni, directional or cone, placed by
// its place in the tree; its colour is its material's diffuse colour. The
// view collects every light of its tree; directional and cone lights render
// a shadow map of their own.
//
// Threads: GUI thread; init and draw need the view's context current.
// Ownership: the shadow map's GL objects belong to this light alone (a clone
// makes its own).

#include <glstage/glframebuffer.h>
#include <glstage/globjectbase.h>

class GLSTAGE_EXPORT Light : public GLObjectBase
{
public:
    enum LightType { Omni = 0, Directional = 1, Cone = 2 };

    Light();
    Light(const QVector3D &position, const QColor &color = Qt::white, float intensity = 1.f);

    GLObjectBase *clone(bool withChildren = true) override;
    void init() override;
    // A black point at the light, and for directed lights a line along the
    // direction.
    void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false) override;

    QVector3D direction = QVector3D(0, 0, 1);
    float angle_start = 180.f;
    float angle_end = 180.f;
    float intensity = 1.f;
    float decay_const = 1.f;
    float decay_linear = 0.f;
    float decay_quadratic = 0.f;
    float decay_start = 0.f;
    float decay_end = 1.f;
    int light_type = Omni;
    GLFramebuffer shadow_map{0, true, GL_R16F, GL_TEXTURE_2D};
    QMatrix4x4 shadow_matrix;
};
