/*
 * Sets up, copies and draws the marker of a light; the marker is drawn at the local origin, so the
 * caller's matrix has to place it.
 */
#include "light.h"

#include <GL/gl.h>

Light::Light()
{
    type = TypeLight;
}

Light::Light(const QVector3D &position_, const QColor &color, float intensity_)
    : Light()
{
    position = position_;
    material.color_diffuse = color;
    intensity = intensity_;
}

GLObjectBase *Light::clone(bool withChildren)
{
    auto *copy = new Light();
    // The shared part is copied first, then the light's own fields; the shadow map is left out.
    copyInto(copy, true);
    copy->direction = direction;
    copy->angle_start = angle_start;
    copy->angle_end = angle_end;
    copy->intensity = intensity;
    copy->decay_const = decay_const;
    copy->decay_linear = decay_linear;
    copy->decay_quadratic = decay_quadratic;
    copy->decay_start = decay_start;
    copy->decay_end = decay_end;
    copy->light_type = light_type;
    copy->shadow_matrix = shadow_matrix;
    if (withChildren)
        cloneChildrenInto(copy);
    return copy;
}

void Light::init()
{
    shadow_map.resize(512, 512, false);
    is_init = true;
}

void Light::draw(QOpenGLShaderProgram *, bool)
{
    // The marker needs its plain colour, so lighting is turned off and restored only if it was on.
    const bool lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glPointSize(8.f);
    glColor3f(0, 0, 0);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
    if (light_type != Omni) {
        // With w at 0 the inverse matrix rotates and scales the direction but does not translate
        // it.
        QVector4D d(direction, 0.f);
        if (raw_matrix)
            d = raw_transform.inverted() * d;
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3f(10.f * d.x(), 10.f * d.y(), 10.f * d.z());
        glEnd();
    }
    if (lighting)
        glEnable(GL_LIGHTING);
}
