#include "glrendererbase.h"

#include "glutils.h"

#include <QOpenGLShaderProgram>

#include <GL/gl.h>

GLRendererBase::RenderingParameters::RenderingParameters() = default;

namespace {
QMatrix4x4 inverseOrIdentity(const QMatrix4x4 &m)
{
    bool invertible = false;
    const QMatrix4x4 inverse = m.inverted(&invertible);
    return invertible ? inverse : QMatrix4x4();
}
}  // namespace

void GLRendererBase::RenderingParameters::prepare()
{
    proj_matrix = getGLMatrix(GL_PROJECTION_MATRIX);
    view_matrix = getGLMatrix(GL_MODELVIEW_MATRIX);
    viewproj_matrix = proj_matrix * view_matrix;
    normal_matrix = view_matrix.normalMatrix();
    proj_matrix_i = inverseOrIdentity(proj_matrix);
    view_matrix_i = inverseOrIdentity(view_matrix);
    viewproj_matrix_i = inverseOrIdentity(viewproj_matrix);
}

void GLRendererBase::RenderingParameters::setUniform(QOpenGLShaderProgram *p) const
{
    if (!p)
        return;
    p->setUniformValue("stg_ModelViewMatrix", view_matrix);
    p->setUniformValue("stg_ProjectionMatrix", proj_matrix);
    p->setUniformValue("stg_ModelViewProjectionMatrix", viewproj_matrix);
    p->setUniformValue("stg_NormalMatrix", normal_matrix);
    p->setUniformValue("stg_ModelViewMatrixInverse", view_matrix_i);
    p->setUniformValue("stg_ProjectionMatrixInverse", proj_matrix_i);
    p->setUniformValue("stg_ModelViewProjectionMatrixInverse", viewproj_matrix_i);
    p->setUniformValue("stg_ModelViewMatrixTranspose", view_matrix.transposed());
    p->setUniformValue("stg_ProjectionMatrixTranspose", proj_matrix.transposed());
    p->setUniformValue("stg_ModelViewProjectionMatrixTranspose", viewproj_matrix.transposed());
    p->setUniformValue("stg_ModelViewMatrixInverseTranspose", view_matrix_i.transposed());
    p->setUniformValue("stg_ProjectionMatrixInverseTranspose", proj_matrix_i.transposed());
    p->setUniformValue("stg_ModelViewProjectionMatrixInverseTranspose", viewproj_matrix_i.transposed());
}

GLRendererBase::GLRendererBase(GLStage *view)
    : m_view(view)
    , white_image(1, 1, QImage::Format_ARGB32)
    , flat_normal_image(1, 1, QImage::Format_ARGB32)
{
    white_image.fill(qRgba(255, 255, 255, 255));
    flat_normal_image.fill(qRgba(127, 127, 255, 255));
}

void GLRendererBase::setupLight(const Light &light, int index, int glLight)
{
    Q_UNUSED(light);
    Q_UNUSED(index);
    Q_UNUSED(glLight);
}

void GLRendererBase::setupAmbientLight(const QColor &color, bool first)
{
    Q_UNUSED(color);
    Q_UNUSED(first);
}

void GLRendererBase::setupTextures(GLObjectBase &object, RenderingParameters &params, bool release)
{
    Q_UNUSED(object);
    Q_UNUSED(params);
    Q_UNUSED(release);
}
