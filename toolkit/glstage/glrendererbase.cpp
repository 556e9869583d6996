/*
 * Walks the scene tree and sets the OpenGL state for each object, with a shader program or with
 * the fixed pipeline when there is none. A traversal works on its own parameter record, copied
 * from the matrices held in the renderer, which also remembers the lighting, fog and texture
 * bindings in force so that only changes reach the driver. Lights are loaded in batches, one batch
 * per light pass. Shadows use a separate, plainer walk seen from the light, which also leaves the
 * light its shadow matrix. The view's context must be current throughout.
 */
#include "glrendererbase.h"

#include "camera.h"
#include "glshaders.h"
#include "glstage.h"
#include "glutils.h"
#include "light.h"

#include <QOpenGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

GLRendererBase::RenderingParameters::RenderingParameters() = default;

namespace {
// A singular matrix yields the identity, so the derived uniforms still get defined values.
QMatrix4x4 inverseOrIdentity(const QMatrix4x4 &m)
{
    bool invertible = false;
    const QMatrix4x4 inverse = m.inverted(&invertible);
    return invertible ? inverse : QMatrix4x4();
}
}  // namespace

// Reads the matrices from the current GL state, so the camera's must already be loaded. The
// product applies the view first and the projection second; the inverses are kept because
// setUniform needs each of them twice.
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

// The program must be bound. As filled by prepare, the matrices contain no object's world matrix;
// those are sent per object through setUniformMatrices. Without a program there is nothing to do.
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
    // A normal pointing straight out of the surface: 127 decodes to about 0 and 255 to 1.
    flat_normal_image.fill(qRgba(127, 127, 255, 255));
}

// Maps -1..1 to 0..1 on each axis, as a texture lookup needs. Qt applies the last call first, so a
// coordinate gets 1 added and is then halved: -1 gives 0, 0 gives 0.5 and 1 gives 1.
QMatrix4x4 GLRendererBase::shadowBias()
{
    QMatrix4x4 b;
    b.scale(0.5f);
    b.translate(1.f, 1.f, 1.f);
    return b;
}

// Draws the objects of one pass; the caller's light, fog and texture flags are upper limits that
// an object can opt out of but not exceed.
void GLRendererBase::renderObjects(int pass, int lightPass, QOpenGLShaderProgram *program, bool textures,
                                   bool light, bool fog)
{
    RenderingParameters r;
    r.pass = pass;
    r.light_pass = lightPass;
    r.program = program;
    r.textures = textures;
    r.light = light;
    r.fog = fog;
    // The _on flags record what GL has enabled right now and must agree with the toggles below, or
    // setupTextures would skip a change that is needed.
    r.light_on = light;
    r.fog_on = fog;
    r.view_matrix = parameters.view_matrix;
    r.prev_view_matrix = parameters.prev_view_matrix;
    r.proj_matrix = parameters.proj_matrix;
    r.prev_proj_matrix = parameters.prev_proj_matrix;
    r.cam_offset_matrix = m_view->camera()->offsetMatrix();
    GLObjectBase &root = *m_view->rootObject();
    setupTextures(root, r, true);
    auto toggle = [this](GLenum cap, bool on) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    };
    toggle(GL_LIGHTING, light);
    toggle(GL_FOG, fog);
    toggle(GL_TEXTURE_2D, textures);
    // Only pass 1 mixes with what is already drawn; other passes overwrite it.
    toggle(GL_BLEND, pass == 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_CUBE_MAP);
    // Without a program each object overwrites the modelview matrix, so the caller's is saved
    // around the walk.
    glPushMatrix();
    renderSingleObject(root, r);
    glPopMatrix();
}

// A render mode of 0 defers to the view, and a 0 there means filled. A line width of 0 or less
// also defers to the view, and the same width serves as point size. All of it is set for every
// object, so nothing carries over from the previous one.
void GLRendererBase::applyDrawState(const GLObjectBase &o)
{
    GLenum mode = o.render_mode;
    if (mode == 0)
        mode = GLenum(m_view->renderMode());
    if (mode == 0)
        mode = GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    const float w = o.line_width > 0.f ? o.line_width : m_view->lineWidth();
    glLineWidth(w);
    glPointSize(w);
}

// Mixes the material's cube map over the colour so far, on texture unit 3. The cube map is
// switched off when the reflectivity is not positive or when no face has a path.
void GLRendererBase::setupReflection(GLObjectBase &o, const RenderingParameters &r)
{
    glActiveTexture(GL_TEXTURE3);
    Material &m = o.material;
    if (m.reflectivity > 0.f) {
        glEnable(GL_TEXTURE_CUBE_MAP);
        GLCubeTexture &cube = m.map_reflection;
        bool anyFace = false;
        for (const QString &path : qAsConst(cube.pathes))
            anyFace = anyFace || !path.isEmpty();
        if (anyFace) {
            // load makes the cube map and uploads the faces; a bare
            // create would leave them empty and reflect black.
            if (cube.changed) {
                cube.changed = false;
                cube.load();
            }
            if (cube.id != 0)
                glBindTexture(GL_TEXTURE_CUBE_MAP, cube.id);
        } else {
            glDisable(GL_TEXTURE_CUBE_MAP);
        }
    } else {
        glDisable(GL_TEXTURE_CUBE_MAP);
    }
    // The reflection is added in the first light batch only.
    if (r.light_pass > 0)
        glDisable(GL_TEXTURE_CUBE_MAP);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Interpolation weighted by the constant colour: with GL's initial sources, a reflectivity of
    // 0.25 gives a quarter of the cube map and three quarters of the previous colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
    const GLfloat weight[4] = {m.reflectivity, m.reflectivity, m.reflectivity, m.reflectivity};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, weight);
    // Loaded fresh for every object: multiplying the stored matrix would
    // flip the reflection of every second transparent object.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(-1.f, -1.f, -1.f);
    // Matrix mode and active unit are put back, since the calls that follow would otherwise change
    // the texture matrix or unit 3.
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
}

// Draws one object and then its children. r is shared by the whole walk, so state left by one
// object is what the next one starts from.
void GLRendererBase::renderSingleObject(GLObjectBase &o, RenderingParameters &r)
{
    // Loading happens on the first visit, even for an object that is hidden or belongs to another
    // pass.
    if (!o.is_init)
        o.init();
    if (!o.is_tex_loaded)
        o.loadTextures(false);
    // Hiding an object hides its whole subtree, and hidden objects are not updated either.
    if (!o.visible)
        return;
    // Only the drawing depends on the pass; the children are visited regardless, so a blended
    // child of a solid parent is still reached.
    if (o.pass == r.pass) {
        const QMatrix4x4 mv = r.view_matrix * r.cam_offset_matrix * o.world_matrix;
        // Uses the current world matrix with the previous view, so the difference from mv shows
        // the camera's movement but not the object's.
        const QMatrix4x4 prevMv = r.prev_view_matrix * r.cam_offset_matrix * o.world_matrix;
        setupTextures(o, r, false);
        o.material.apply(r.program);
        applyDrawState(o);
        // Runs once per drawing here, before draw: a particle system therefore advances one step
        // per matching traversal.
        o.update();
        if (o.pass == 1)
            setupReflection(o, r);
        if (r.program) {
            setUniformMatrices(r.program, r.proj_matrix, mv, r.prev_proj_matrix, prevMv);
        } else {
            glMatrixMode(GL_MODELVIEW);
            setGLMatrix(mv);
        }
        o.draw(r.program, false);
    }
    // The loop holds its own copy of the list, so adding children during the walk does not disturb
    // it.
    const QList<GLObjectBase *> children = o.children();
    for (GLObjectBase *child : children)
        renderSingleObject(*child, r);
}

// With release set it only frees the units and leaves the object and r untouched. Otherwise it
// brings lighting, fog and the six map bindings in line with the object.
void GLRendererBase::setupTextures(GLObjectBase &o, RenderingParameters &r, bool release)
{
    if (release) {
        m_view->glReleaseTextures(8);
        return;
    }
    setupShadersTextures(o, r);
    // When the caller asked for no light, accept_light cannot turn it on. GL is called only when
    // the object differs from the state in force.
    if (r.light) {
        if (o.accept_light && !r.light_on) {
            glEnable(GL_LIGHTING);
            r.light_on = true;
        } else if (!o.accept_light && r.light_on) {
            glDisable(GL_LIGHTING);
            r.light_on = false;
        }
    }
    if (r.fog) {
        if (o.accept_fog && !r.fog_on) {
            glEnable(GL_FOG);
            r.fog_on = true;
        } else if (!o.accept_fog && r.fog_on) {
            glDisable(GL_FOG);
            r.fog_on = false;
        }
    }
    if (!r.textures)
        return;
    const Material &m = o.material;
    // The position in this array is the texture unit: diffuse on 0, normal on 1, up to specular on
    // 5.
    const GLuint ids[6] = {m.map_diffuse.bitmap_id,     m.map_normal.bitmap_id,
                           m.map_relief.bitmap_id,      m.map_self_illumination.bitmap_id,
                           m.map_specularity.bitmap_id, m.map_specular.bitmap_id};
    // The level the driver accepts: 0 (a missing feature) or more than the
    // driver's maximum would be refused with an error.
    const float anisotropy = float(
        qBound(1, m_view->feature(GLStage::AnisotropicLevel).toInt(), qMax(1, m_view->maxAnisotropy())));
    for (int u = 0; u < 6; ++u) {
        // Skipping relies on nothing else rebinding 2D textures on these units during the walk.
        // Anisotropy is set along with a binding, so a new level takes effect at the texture's
        // next bind.
        if (ids[u] == r.bound_textures[u])
            continue;
        r.bound_textures[u] = ids[u];
        glActiveTexture(GL_TEXTURE0 + GLenum(u));
        glBindTexture(GL_TEXTURE_2D, ids[u]);
        if (ids[u] != 0)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Loads one batch and switches off the unused slots, which may still hold lights of an earlier
// batch. Ambient light goes into batch 0 only, otherwise it would be counted once per batch.
void GLRendererBase::setupLights(int lightPass, int lightsPerBatch)
{
    setupAmbientLight(m_view->ambientColor(), lightPass == 0);
    const int count = m_view->lightsCount();
    if (count == 0) {
        setupShadersLights(0);
        for (int k = 0; k < 8; ++k)
            glDisable(GL_LIGHT0 + GLenum(k));
        return;
    }
    // With 10 lights in batches of 4, pass 2 starts at 8 and ends at 10, so n = 2. A pass beyond
    // the last light gives n = 0.
    const int first = lightPass * lightsPerBatch;
    const int end = qMin(first + lightsPerBatch, count);
    const int n = qMax(0, end - first);
    setupShadersLights(n);
    // The fixed pipeline gets at most 8 lights, while the shader hook above receives the full n.
    for (int k = 0; k < n && k < 8; ++k)
        setupLight(*m_view->light(first + k), k, int(GL_LIGHT0) + k);
    for (int k = n; k < 8; ++k)
        glDisable(GL_LIGHT0 + GLenum(k));
}

// GL transforms position and spot direction by the modelview matrix current at the call, so the
// view matrix must be loaded first.
void GLRendererBase::setupLight(const Light &l, int index, int glLight)
{
    Q_UNUSED(index);
    const GLenum g = GLenum(glLight);
    const QVector3D d = l.direction;
    const QVector3D p = (l.world_matrix * QVector4D(0, 0, 0, 1)).toVector3D();
    const QVector3D s = (l.world_matrix * QVector4D(d, 0)).toVector3D().normalized();
    GLfloat position[4];
    if (l.light_type == Light::Directional) {
        // A fourth component of 0 means a light at infinity, given as the direction towards it:
        // shining along (0, 0, -1) becomes (0, 0, 1, 0).
        position[0] = -d.x();
        position[1] = -d.y();
        position[2] = -d.z();
        position[3] = 0.f;
    } else {
        position[0] = p.x();
        position[1] = p.y();
        position[2] = p.z();
        position[3] = 1.f;
    }
    // A hidden light keeps its slot but shines black, so the numbering of the others does not
    // shift.
    GLfloat colour[4] = {0.f, 0.f, 0.f, 1.f};
    if (l.visible) {
        const QColor &c = l.material.color_diffuse;
        colour[0] = float(c.redF()) * l.intensity;
        colour[1] = float(c.greenF()) * l.intensity;
        colour[2] = float(c.blueF()) * l.intensity;
        colour[3] = float(c.alphaF());
    }
    glEnable(g);
    glLightfv(g, GL_DIFFUSE, colour);
    glLightfv(g, GL_SPECULAR, colour);
    glLightfv(g, GL_POSITION, position);
    glLightf(g, GL_CONSTANT_ATTENUATION, l.decay_const);
    glLightf(g, GL_LINEAR_ATTENUATION, l.decay_linear);
    glLightf(g, GL_QUADRATIC_ATTENUATION, l.decay_quadratic);
    if (l.light_type == Light::Cone) {
        const GLfloat spot[3] = {s.x(), s.y(), s.z()};
        glLightfv(g, GL_SPOT_DIRECTION, spot);
        // angle_end is the full opening while GL wants the half angle: 60 gives a cutoff of 30.
        glLightf(g, GL_SPOT_CUTOFF, 0.5f * l.angle_end);
        // The small addend avoids a division by zero when angle_end is 0. With start 45 and end
        // 60, k is about 0.25 and the exponent about 96; the clamping keeps it within the 0 to 128
        // that GL accepts.
        const float k = (l.angle_end - l.angle_start) / (l.angle_end + 0.001f);
        const float exponent = k > 1.f ? 0.f : (k < 0.f ? 128.f : 128.f * (1.f - k));
        glLightf(g, GL_SPOT_EXPONENT, exponent);
    } else {
        // 180 means no cone. It must be set each time, as the slot may have held a spot light
        // before.
        glLightf(g, GL_SPOT_CUTOFF, 180.f);
    }
}

void GLRendererBase::setupAmbientLight(const QColor &c, bool first)
{
    const GLfloat ambient[4] = {first ? float(c.redF()) : 0.f, first ? float(c.greenF()) : 0.f,
                                first ? float(c.blueF()) : 0.f, 1.f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

// Renders the scene from the light through a temporary camera, which overwrites the camera
// matrices in GL. A null light is ignored.
void GLRendererBase::renderShadow(Light *l, QOpenGLShaderProgram *program, QMatrix4x4 toWorld)
{
    if (!l)
        return;
    Camera k;
    const QVector4D at = l->world_matrix * QVector4D(0, 0, 0, 1);
    k.position = at.toVector3D();
    k.anglesFromPoints();
    k.buildTransform();
    // The aim needs the position set above; direction is transformed with a fourth component of 0,
    // so the light's own translation does not shift it.
    k.aim = k.position + (l->world_matrix * QVector4D(l->direction, 0)).toVector3D();
    k.anglesFromPoints();
    k.buildTransform();
    const Camera *viewCamera = m_view->camera();
    k.depth_start = viewCamera->depth_start;
    k.depth_end = viewCamera->depth_end;
    // The same angle sets the spot cutoff in setupLight, so the shadow view opens as wide as the
    // lit cone.
    k.fov = l->angle_end;
    k.apply(1.f);
    RenderingParameters r;
    r.program = program;
    r.pass = 0;
    // Read back from GL right after apply, so no other matrix call may come between.
    r.view_matrix = getGLMatrix(GL_MODELVIEW_MATRIX);
    r.proj_matrix = getGLMatrix(GL_PROJECTION_MATRIX);
    r.cam_offset_matrix = k.offsetMatrix();
    // Read from right to left: a point goes through toWorld, the light camera's offset, view and
    // projection, and last into the 0 to 1 range after division by w.
    l->shadow_matrix = shadowBias() * r.proj_matrix * r.view_matrix * r.cam_offset_matrix * toWorld;
    renderSingleShadow(*m_view->rootObject(), r);
}

// Draws every visible object whatever its pass, without textures, materials or update, so a shadow
// walk does not advance animations. Hidden objects take their children with them.
void GLRendererBase::renderSingleShadow(GLObjectBase &o, RenderingParameters &r)
{
    if (!o.is_init)
        o.init();
    if (!o.visible)
        return;
    const QMatrix4x4 mv = r.view_matrix * r.cam_offset_matrix * o.world_matrix;
    if (r.program) {
        // Identity matrices stand in for the previous frame, which a shadow walk does not track.
        setUniformMatrices(r.program, r.proj_matrix, mv, QMatrix4x4(), QMatrix4x4());
    } else {
        glMatrixMode(GL_MODELVIEW);
        setGLMatrix(mv);
    }
    applyDrawState(o);
    o.draw(r.program, true);
    const QList<GLObjectBase *> children = o.children();
    for (GLObjectBase *child : children)
        renderSingleShadow(*child, r);
}
