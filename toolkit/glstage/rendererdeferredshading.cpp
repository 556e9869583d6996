/*
 * Draws a frame in deferred fashion: the objects go once into the targets of fbo_g, the lights are
 * then applied to those in full-screen passes into fbo_out, and the enabled effects follow before
 * the result goes to the window. Targets 0 and 1 of fbo_out take turns as source and destination,
 * and target 2 is scratch space. An effect takes the index of the target with the current image
 * and returns the index of its result, so effects chain in any on/off combination. fbo_out stays
 * bound from the lighting to the output. Before a frame is drawn, init must have set up the GL
 * functions and reloadShaders must have made the programs.
 */
#include "rendererdeferredshading.h"

#include "camera.h"
#include "glshaders.h"
#include "glstage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QWidget>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>

namespace {
const QString shaderFolder = QStringLiteral("://shaders");
}

RendererDeferredShading::RendererDeferredShading(GLStage *view)
    : GLRendererBase(view)
{
    // Each entry ties a shader name to the address of the member that holds its program. The name
    // is also what loadShaders is given, and the order here is the order of programNames. The
    // addresses point into this object, so the table is valid only for this instance.
    shaders = {{QStringLiteral("FXAA"), &shader_fxaa},
               {QStringLiteral("dsl_pass_0"), &shader_ds_0},
               {QStringLiteral("dsl_pass_1"), &shader_ds_1},
               {QStringLiteral("hdr"), &shader_hdr},
               {QStringLiteral("downscale"), &shader_small},
               {QStringLiteral("bloom_pass_0"), &shader_bloom_0},
               {QStringLiteral("bloom_pass_1"), &shader_bloom_1},
               {QStringLiteral("fbo_add"), &shader_fbo_add},
               {QStringLiteral("motion_blur"), &shader_motion_blur},
               {QStringLiteral("shadow"), &shader_shadow},
               {QStringLiteral("ssr"), &shader_ssr},
               {QStringLiteral("ssr_blur"), &shader_ssr_blur},
               {QStringLiteral("ssr_merge"), &shader_ssr_merge},
               {QStringLiteral("ssao_blur"), &shader_ssao_blur},
               {QStringLiteral("ssao_merge"), &shader_ssao_merge},
               {QStringLiteral("dof"), &shader_dof}};
    // The read-out of the exposure is a widget only where widgets can be
    // made; the texts are kept either way.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        panel = std::make_unique<QWidget>();
        auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, panel.get());
        // The labels are children of the panel, so deleting the panel deletes them too.
        label_exposure = new QLabel(panel.get());
        label_exposure_step = new QLabel(panel.get());
        layout->addWidget(label_exposure);
        layout->addWidget(label_exposure_step);
        QPalette palette = panel->palette();
        QColor white(Qt::white);
        // 0xC0 is 192 of 255, about three quarters opaque.
        white.setAlpha(0xC0);
        palette.setBrush(QPalette::Window, QBrush(white));
        panel->setPalette(palette);
    }
}

RendererDeferredShading::~RendererDeferredShading()
{
    for (auto &entry : shaders)
        delete entry.second->data();
    // Deleting a texture needs a current context; without one the GL call is left out.
    if (tex_noise && QOpenGLContext::currentContext())
        glDeleteTextures(1, &tex_noise);
}

QStringList RendererDeferredShading::programNames() const
{
    QStringList names;
    for (const auto &entry : shaders)
        names << entry.first;
    return names;
}

// Null both for an unknown name and for a program that reloadShaders has not created yet.
QOpenGLShaderProgram *RendererDeferredShading::program(const QString &name) const
{
    for (const auto &entry : shaders)
        if (entry.first == name)
            return entry.second->data();
    return nullptr;
}

// The label, where there is one, is the source; highDynamicRange writes the same text to the label
// and to the string, so both ways give the same answer after a metered frame.
QString RendererDeferredShading::exposureText() const
{
    return label_exposure ? label_exposure->text() : exposure_text;
}

QString RendererDeferredShading::exposureStepText() const
{
    return label_exposure_step ? label_exposure_step->text() : exposure_step_text;
}

void RendererDeferredShading::init(int width, int height)
{
    // Has to come before every other GL call of this class, and needs the context to be current.
    initializeOpenGLFunctions();
    resize(width, height);
}

void RendererDeferredShading::resize(int width, int height)
{
    fbo_g.resize(width, height);
    fbo_out.resize(width, height);
    // Whole-number division: 1920 x 1080 gives 120 x 67, and a side under 16 gives 0, a case
    // highDynamicRange tests for.
    fbo_small.resize(width / 16, height / 16);
}

void RendererDeferredShading::reloadShaders()
{
    for (auto &entry : shaders) {
        // A program object is made once and loaded again in place on later calls. The context is
        // its QObject parent, so it is deleted with the context at the latest.
        if (!*entry.second)
            *entry.second = new QOpenGLShaderProgram(m_view->context());
        loadShaders(*entry.second, entry.first, shaderFolder);
    }
}

// Does nothing: in this renderer the ambient colour reaches the shader through setupDSLights.
void RendererDeferredShading::setupAmbientLight(const QColor &color, bool first)
{
    Q_UNUSED(color);
    Q_UNUSED(first);
}

void RendererDeferredShading::setupShadersTextures(GLObjectBase &object, RenderingParameters &params)
{
    Q_UNUSED(object);
    Q_UNUSED(params);
    // Units 6 and 7 get the two fallback images that geometryPass loads before it draws the
    // objects. Unit 7 is left active, so a caller must select the unit it needs next.
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_2D, white_image_id);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, flat_normal_image_id);
}

// The size of one pixel of fbo_out in texture coordinates, for example 1/800 for a width of 800.
// The lower bound of 1 avoids a division by zero while the buffer has no size.
QVector2D RendererDeferredShading::texel() const
{
    return QVector2D(1.f / float(qMax(1, fbo_out.width())), 1.f / float(qMax(1, fbo_out.height())));
}

// As texel(), but from the size of the view; the two agree only while resize is given the view's
// size.
QVector2D RendererDeferredShading::windowTexel() const
{
    return QVector2D(1.f / float(qMax(1, m_view->width())), 1.f / float(qMax(1, m_view->height())));
}

void RendererDeferredShading::bindTarget(int unit, int target)
{
    // The unit stays active afterwards. Callers rely on this: a glTexParameteri right after the
    // call acts on the texture just bound.
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glBindTexture(GL_TEXTURE_2D, fbo_out.colorTexture(target));
}

void RendererDeferredShading::fullScreen(QOpenGLShaderProgram *p, bool corners)
{
    // The quad starts at (-1, -1) and is 2 wide and 2 high, which fills clip space only under an
    // identity transform; that is why the passes set an identity matrix. With corners, each vertex
    // also carries its entry of corner_dirs.
    glDrawQuad(p, corners ? corner_dirs : nullptr, -1.f, -1.f, 2.f, 2.f);
}

void RendererDeferredShading::copyToScratch(int current)
{
    // fbo_out must be bound, since both the read buffer and the blit act on the bound framebuffer.
    // Target 2 remains the write buffer, so the caller has to choose its own before drawing.
    fbo_out.setWriteBuffer(2);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(current));
    glBlitFramebuffer(0, 0, fbo_out.width(), fbo_out.height(), 0, 0, fbo_out.width(), fbo_out.height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void RendererDeferredShading::renderScene()
{
    // The passes work from these copies, so one frame uses one set of matrices throughout.
    frame_view = parameters.view_matrix;
    frame_view_i = parameters.view_matrix_i;
    frame_proj = parameters.proj_matrix;
    frame_proj_i = parameters.proj_matrix_i;
    frame_viewproj_i = (frame_proj * frame_view).inverted();
    // The previous frame's matrices must be in the parameters before geometryPass sends its
    // uniforms; they are replaced only at the end of this method.
    parameters.prev_view_matrix = prev_view;
    parameters.prev_proj_matrix = prev_proj;
    frame_offset = m_view->camera()->offsetMatrix();
    const QVector2D xy[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Unprojects the corners of the clip square, in the order lower left, lower right, upper left,
    // upper right. For a perspective projection z comes out as -1, so the result is a view ray:
    // with a 90 degree square view the corner (1, 1) gives x = 1, y = 1, z = -1. The w component
    // is not divided out.
    for (int k = 0; k < 4; ++k)
        corner_dirs[k] = frame_proj_i * QVector4D(xy[k].x(), xy[k].y(), 0.f, 1.f);

    geometryPass();
    if (m_view->feature(GLStage::Shadows).toBool())
        shadowPass();
    int current = lightingPass();
    if (m_view->feature(GLStage::SSAO).toBool())
        current = ambientOcclusion(current);
    if (m_view->feature(GLStage::ScreenSpaceReflections).toBool())
        current = reflections(current);
    if (m_view->feature(GLStage::DepthOfField).toBool())
        current = depthOfField(current);
    if (m_view->feature(GLStage::HDR).toBool())
        current = highDynamicRange(current);
    if (m_view->feature(GLStage::MotionBlur).toBool())
        current = motionBlur(current);
    // Cleared here and not in bloom, so that a frame without bloom, or with its programs not
    // linked, reports no radii.
    last_bloom_radii.clear();
    if (m_view->feature(GLStage::Bloom).toBool())
        current = bloom(current);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fbo_out.colorTexture(current));
    output();
    prev_view = frame_view;
    prev_proj = frame_proj;
}

// Fills the five colour targets and the depth that later passes read. If the program is not linked
// the targets are only cleared, so no data of the frame before shows through.
void RendererDeferredShading::geometryPass()
{
    fbo_g.bind();
    const int targets[5] = {0, 1, 2, 3, 4};
    fbo_g.setWriteBuffers(targets, 5);
    GLTextureManager *manager = m_view->textureManager();
    // An id of 0 means not loaded yet, so the load happens on the first frame and is tried again
    // while it yields 0. Unit 0 is made active again afterwards.
    if (white_image_id == 0 && manager) {
        glActiveTexture(GL_TEXTURE6);
        white_image_id = manager->loadTexture(white_image, false, false);
        glBindTexture(GL_TEXTURE_2D, white_image_id);
        glActiveTexture(GL_TEXTURE0);
    }
    if (flat_normal_image_id == 0 && manager) {
        glActiveTexture(GL_TEXTURE7);
        flat_normal_image_id = manager->loadTexture(flat_normal_image, false, false);
        glBindTexture(GL_TEXTURE_2D, flat_normal_image_id);
        glActiveTexture(GL_TEXTURE0);
    }
    glEnableDepth();
    glClearFramebuffer(QColor(0, 0, 0, 0), true);
    glDisable(GL_RESCALE_NORMAL);
    QOpenGLShaderProgram *p = shader_ds_0;
    if (p && p->isLinked()) {
        p->bind();
        parameters.setUniform(p);
        p->setUniformValue("z_far", m_view->camera()->depth_end);
        p->setUniformValue("z_near", m_view->camera()->depth_start);
        for (int i = 0; i < 5; ++i)
            p->setUniformValue(QStringLiteral("t%1").arg(i).toLatin1().constData(), i);
        p->setUniformValue("dt", windowTexel());
        renderObjects(0, 0, p, true, false, false);
        p->release();
    }
    fbo_g.release();
}

// Renders a shadow map for each light that is not Omni; a light passed over keeps the map it had.
// Without a linked program no map is touched.
void RendererDeferredShading::shadowPass()
{
    QOpenGLShaderProgram *p = shader_shadow;
    if (!p || !p->isLinked())
        return;
    p->bind();
    // A map of no pixels cannot be drawn into; more than this is no map a
    // driver gives.
    const int size = qBound(1, m_view->feature(GLStage::ShadowMapSize).toInt(), 8192);
    // None of this state is turned on again here; lightingPass enables GL_TEXTURE_2D itself
    // because it needs it.
    const GLenum off[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_MULTISAMPLE,
                          GL_LIGHTING,   GL_BLEND,      GL_ALPHA_TEST,       GL_RESCALE_NORMAL};
    for (GLenum cap : off)
        glDisable(cap);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // The inverse of a product is the product of the inverses in reverse order, so this undoes
    // exactly frame_view * frame_offset, the matrix lightingPass hands to setupDSLights. A change
    // to one must be made to the other.
    const QMatrix4x4 toWorld = frame_offset.inverted() * frame_view_i;
    for (int i = 0; i < m_view->lightsCount(); ++i) {
        Light *l = m_view->light(i);
        if (!l || l->light_type == Light::Omni)
            continue;
        l->shadow_map.resize(size, size);
        l->shadow_map.bind();
        glClearFramebuffer(Qt::black, true);
        renderShadow(l, p, toWorld);
        l->shadow_map.release();
    }
    p->release();
}

// Lights the stored geometry in batches of lights_per_pass. Blending is off, so the image so far
// is handed to the next batch as the texture t_pp, and the two targets swap roles after each
// batch.
int RendererDeferredShading::lightingPass()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisableDepth();
    parameters.prepare();
    // Rounds up. If a pass took 8 lights, 8 lights would give 7 / 8 + 1 = 1 batch and 9 would give
    // 8 / 8 + 1 = 2. The minimum of 1 keeps one batch running with no lights, for the background
    // and ambient light.
    const int batches = qMax(1, (m_view->lightsCount() - 1) / lights_per_pass + 1);
    last_batches = batches;
    QOpenGLShaderProgram *p = shader_ds_1;
    fbo_out.bind();
    // Target 0 is what the first batch binds as t_pp, so it must not hold an old frame. It is also
    // the black result returned when the program is not linked.
    fbo_out.setWriteBuffer(0);
    glClearFramebuffer(Qt::black, false);
    if (!p || !p->isLinked()) {
        glActiveTexture(GL_TEXTURE0);
        return 0;
    }
    p->bind();
    const Camera *camera = m_view->camera();
    p->setUniformValue("z_far", camera->depth_end);
    p->setUniformValue("z_near", camera->depth_start);
    // Texture units in this pass: 0 to 4 for the colour targets of fbo_g, 5 for its depth, 6 for
    // the image so far and 7 upwards for the shadow maps.
    for (int i = 0; i < 5; ++i)
        p->setUniformValue(QStringLiteral("t%1").arg(i).toLatin1().constData(), i);
    p->setUniformValue("td", 5);
    const QColor back = m_view->backColor();
    p->setUniformValue("back_color", QVector4D(float(back.redF()), float(back.greenF()), float(back.blueF()),
                                               float(back.alphaF())));
    p->setUniformValue("mat_proji", frame_proj_i);
    p->setUniformValue("mat_view", frame_view);
    p->setUniformValue("mat_viewi", frame_view_i);
    p->setUniformValue("mat_viewproji", frame_viewproj_i);
    p->setUniformValue("shadow_on", m_view->feature(GLStage::Shadows).toBool() ? 1 : 0);
    p->setUniformValue("dt", windowTexel());
    parameters.setUniform(p);
    fbo_g.bindColorTextures();
    fbo_g.bindDepthTexture(5);
    p->setUniformValue("t_pp", 6);
    for (int b = 0; b < batches; ++b) {
        // Batch 0 reads target 0 and writes 1, batch 1 reads 1 and writes 0, and so on. The last
        // write therefore lands in target batches % 2: three batches end with batch 2 writing
        // target 1.
        bindTarget(6, b % 2);
        fbo_out.setWriteBuffer(1 - b % 2);
        setupDSLights(b, frame_view * frame_offset);
        p->setUniformValue("first_batch", b == 0 ? 1 : 0);
        fullScreen(p, true);
    }
    p->release();
    bindTarget(0, batches % 2);
    return batches % 2;
}

// Sends the lights from n * pass up to, but not including, n * (pass + 1), cut off at the number
// of lights. With n = 8 and 10 lights, pass 1 sends lights 8 and 9 and fills the other six slots
// with a light of no intensity.
void RendererDeferredShading::setupDSLights(int pass, const QMatrix4x4 &viewMatrix)
{
    QOpenGLShaderProgram *p = shader_ds_1;
    const int n = lights_per_pass;
    const int first = n * pass;
    const int end = qMin(n * (pass + 1), m_view->lightsCount());
    // Only the first batch carries the ambient light; otherwise it would be counted once per
    // batch.
    if (pass == 0) {
        amb_light.intensity = 1.f;
        amb_light.material.color_diffuse = m_view->ambientColor();
    } else {
        amb_light.intensity = 0.f;
        amb_light.material.color_diffuse = Qt::black;
    }
    amb_light.checkPass();
    amb_light.name = QStringLiteral("ambient");
    setUniformLight(p, &amb_light, QStringLiteral("stg_AmbientLight"), QMatrix4x4(), 0);
    // The ambient uniforms are set by now. The same object serves below as the filler for empty
    // slots, so it must give no light.
    amb_light.intensity = 0.f;
    const bool soft = m_view->feature(GLStage::ShadowsSoft).toBool();
    QVector<Light *> batch;
    for (int k = first; k < end; ++k) {
        Light *l = m_view->light(k);
        batch.append(l);
        glActiveTexture(GL_TEXTURE7 + GLenum(k - first));
        glBindTexture(GL_TEXTURE_2D, l->shadow_map.depthTexture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, soft ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, soft ? GL_LINEAR : GL_NEAREST);
        // With this mode a lookup returns the result of a depth comparison instead of the depth
        // itself, and linear filtering can then blend the results of neighbouring texels into a
        // softer edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    }
    amb_light.name = QStringLiteral("null");
    // The slots of no light sample no texture left over from other passes.
    for (int k = batch.size(); k < n; ++k) {
        glActiveTexture(GL_TEXTURE7 + GLenum(k));
        glBindTexture(GL_TEXTURE_2D, 0);
        batch.append(&amb_light);
    }
    // The 7 is the unit of the first slot and must match GL_TEXTURE7 above; a light's place in the
    // batch is its offset from that unit.
    setUniformLights(p, batch, viewMatrix, 7);
}

// Keeps the untouched image in target 2, blurs it back and forth between targets 0 and 1, and has
// the merge program combine the blurred and the untouched image.
int RendererDeferredShading::ambientOcclusion(int current)
{
    copyToScratch(current);
    bindTarget(1, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(1));
    glActiveTexture(GL_TEXTURE0);
    int input = current;
    QOpenGLShaderProgram *blur = shader_ssao_blur;
    const int passes = m_view->feature(GLStage::SSAOPasses).toInt();
    if (blur && blur->isLinked() && passes > 0) {
        blur->bind();
        blur->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
        blur->setUniformValue("dt", texel());
        blur->setUniformValue("t0", 0);
        blur->setUniformValue("ts", 1);
        blur->setUniformValue("tg1", 2);
        float radius = 1.f;
        // The radius doubles with each pass: 1, 2, 4 and so on. The limit of 16 passes bounds the
        // cost of a large setting.
        for (int i = 0; i < passes && i < 16; ++i, radius *= 2.f) {
            bindTarget(0, input);
            const int out = 1 - input;
            fbo_out.setWriteBuffer(out);
            blur->setUniformValue("radius", radius);
            fullScreen(blur);
            input = out;
        }
        blur->release();
    }
    // The target that does not hold the latest blur. From current = 0, three passes write 1, 0, 1,
    // so the merge reads 1 and writes 0. With no passes it is simply the other target.
    const int output = 1 - input;
    glEnable(GL_TEXTURE_1D);
    if (tex_noise == 0) {
        glGenTextures(1, &tex_noise);
        glBindTexture(GL_TEXTURE_1D, tex_noise);
        // 32 texels of three bytes each. The noise is made once and then reused, so it stays the
        // same from frame to frame.
        unsigned char noise[96];
        for (unsigned char &byte : noise)
            byte = static_cast<unsigned char>(random() & 0xFF);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB8, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, noise);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // The blur loop leaves the source of its last pass on unit 0, so its output has to be bound
    // here.
    bindTarget(0, input);
    bindTarget(1, 2);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(1));
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_1D, tex_noise);
    QOpenGLShaderProgram *merge = shader_ssao_merge;
    if (merge && merge->isLinked()) {
        merge->bind();
        merge->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
        merge->setUniformValue("z_far", m_view->camera()->depth_end);
        merge->setUniformValue("z_near", m_view->camera()->depth_start);
        merge->setUniformValue("mat_proj", frame_proj);
        merge->setUniformValue("n0", 3);
        merge->setUniformValue("t0", 0);
        merge->setUniformValue("ts", 1);
        merge->setUniformValue("tg1", 2);
        fbo_out.setWriteBuffer(output);
        fullScreen(merge, true);
        merge->release();
    }
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_1D, 0);
    glDisable(GL_TEXTURE_1D);
    bindTarget(0, output);
    return output;
}

// Draws the reflections into the scratch target, blurs them if asked, and merges them with the
// image into the free target. The image in current is only read, because the merge still needs it.
// Without both main programs the image passes through unchanged; the blur is optional.
int RendererDeferredShading::reflections(int current)
{
    QOpenGLShaderProgram *ssr = shader_ssr;
    QOpenGLShaderProgram *merge = shader_ssr_merge;
    if (!ssr || !ssr->isLinked() || !merge || !merge->isLinked())
        return current;
    const int free = 1 - current;
    fbo_out.setWriteBuffer(2);
    bindTarget(0, current);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(0));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(1));
    fbo_g.bindDepthTexture(7);
    ssr->bind();
    ssr->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    ssr->setUniformValue("z_far", m_view->camera()->depth_end);
    ssr->setUniformValue("z_near", m_view->camera()->depth_start);
    ssr->setUniformValue("mat_proj", frame_proj);
    ssr->setUniformValue("t0", 1);
    ssr->setUniformValue("t1", 2);
    ssr->setUniformValue("ts", 0);
    ssr->setUniformValue("td", 7);
    fullScreen(ssr, true);
    ssr->release();
    glActiveTexture(GL_TEXTURE0);
    QOpenGLShaderProgram *blur = shader_ssr_blur;
    if (m_view->feature(GLStage::ReflectionsBlur).toBool() && blur && blur->isLinked()) {
        blur->bind();
        blur->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
        blur->setUniformValue("dt", texel());
        blur->setUniformValue("t0", 0);
        int input = 2;
        // Five passes alternate from the scratch target: 2 to free, free to 2, and so on, ending
        // in free. The copy after the loop depends on this odd count; with an even count it would
        // overwrite the final blur with the pass before it.
        for (float radius : {1.f, 2.f, 4.f, 8.f, 16.f}) {
            const int out = input == 2 ? free : 2;
            bindTarget(0, input);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            fbo_out.setWriteBuffer(out);
            blur->setUniformValue("radius", radius);
            fullScreen(blur);
            input = out;
        }
        blur->release();
        // The merge writes the free target, so the blurred image moves to
        // the scratch target first: no pass reads what it draws into.
        fbo_out.setWriteBuffer(2);
        glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(free));
        glBlitFramebuffer(0, 0, fbo_out.width(), fbo_out.height(), 0, 0, fbo_out.width(), fbo_out.height(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    bindTarget(0, 2);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(1));
    bindTarget(2, current);
    merge->bind();
    merge->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    merge->setUniformValue("t0", 0);
    merge->setUniformValue("tg1", 1);
    merge->setUniformValue("ts", 2);
    fbo_out.setWriteBuffer(free);
    fullScreen(merge);
    merge->release();
    bindTarget(0, free);
    return free;
}

// Each radius takes a horizontal pass from current to free and a vertical one back, so the result
// ends in the target it started from and the index does not change.
int RendererDeferredShading::depthOfField(int current)
{
    QOpenGLShaderProgram *p = shader_dof;
    if (!p || !p->isLinked())
        return current;
    const Camera *camera = m_view->camera();
    const float e = 2.4e-7f;
    if (m_view->feature(GLStage::DOFAutoFocus).toBool()) {
        fbo_g.bind();
        float d = 1.f;
        // Autofocus aims at whatever lies in the middle of the image. Reading its depth needs
        // fbo_g bound, so fbo_out is bound again afterwards for the passes below.
        glReadPixels(fbo_g.width() / 2, fbo_g.height() / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        fbo_g.release();
        fbo_out.bind();
        // Inverts a projection whose far plane is at infinity. Ignoring the tiny e, a depth of 0
        // gives the near distance and 0.5 gives twice the near distance.
        const float dist = ((e - 2.f) * camera->depth_start) / (2.f * d - 1.f + e - 1.f);
        const float s = m_view->feature(GLStage::DOFFocusSpeed).toFloat();
        // Moves the stored focus by the fraction s towards the measured distance: from 10 towards
        // 20 with s = 0.1 it becomes 11. The result feeds the next frame, so an infinite value,
        // once stored, would never leave; hence the test below.
        const float focus = (1.f - s) * m_view->feature(GLStage::DOFFocus).toFloat() + s * dist;
        if (std::isfinite(focus))
            m_view->setFeature(GLStage::DOFFocus, double(focus));
    }
    p->bind();
    p->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    p->setUniformValue("z_far", camera->depth_end);
    p->setUniformValue("z_near", camera->depth_start);
    p->setUniformValue("focus", m_view->feature(GLStage::DOFFocus).toFloat());
    p->setUniformValue("diaphragm", m_view->feature(GLStage::DOFDiaphragm).toFloat());
    p->setUniformValue("t0", 0);
    p->setUniformValue("td", 7);
    fbo_g.bindDepthTexture(7);
    glActiveTexture(GL_TEXTURE0);
    const int free = 1 - current;
    const QVector2D d = texel();
    for (float radius : {1.f, 2.f, 4.f}) {
        p->setUniformValue("radius", radius);
        p->setUniformValue("dt", QVector2D(d.x(), 0.f));
        bindTarget(0, current);
        fbo_out.setWriteBuffer(free);
        fullScreen(p);
        p->setUniformValue("dt", QVector2D(0.f, d.y()));
        bindTarget(0, free);
        fbo_out.setWriteBuffer(current);
        fullScreen(p);
    }
    p->release();
    bindTarget(0, current);
    return current;
}

// Meters the image on a small copy, moves exposure_ a limited step towards the measured
// brightness, and draws the image scaled by the inverse of the exposure. exposure_ carries over
// between frames, which makes the adaptation gradual.
int RendererDeferredShading::highDynamicRange(int current)
{
    QOpenGLShaderProgram *small = shader_small;
    QOpenGLShaderProgram *hdr = shader_hdr;
    if (!small || !small->isLinked() || !hdr || !hdr->isLinked())
        return current;
    const int sw = fbo_small.width();
    const int sh = fbo_small.height();
    float lum = 0.f;
    // A window under 16 pixels has no exposure image to meter.
    if (sw > 0 && sh > 0) {
        fbo_small.bind();
        fbo_small.setWriteBuffer(0);
        small->bind();
        small->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
        // Relies on the pass before having left its image on unit 0; nothing is bound here.
        small->setUniformValue("t0", 0);
        fullScreen(small);
        small->release();
        fbo_small_16.resize(sw * sh);
        // Three floats are written per pixel, so Vector3d must be exactly three packed floats.
        // Rows of 12-byte pixels need no padding at the default alignment of 4.
        glReadPixels(0, 0, sw, sh, GL_RGB, GL_FLOAT, fbo_small_16.data());
        float r = 0.f, g = 0.f, b = 0.f;
        // The maximum is taken for each channel on its own, so the three values may come from
        // different pixels. A NaN fails the comparison and is passed over.
        for (const Vector3d &v : qAsConst(fbo_small_16)) {
            if (v.p0 > r)
                r = v.p0;
            if (v.p1 > g)
                g = v.p1;
            if (v.p2 > b)
                b = v.p2;
        }
        // A weighted brightness divided by 16: maxima of 16 in all three channels give 1.
        lum = (0.299f * r + 0.587f * g + 0.114f * b) * 0.0625f;
        fbo_small.release();
        fbo_out.bind();
    }
    // An infinite pixel gets through the maxima; such a frame is metered as black.
    if (!std::isfinite(lum))
        lum = 0.f;
    // The limit grows with the exposure, and a rise may use only a quarter of it. With an exposure
    // of 2 and a maximum step of 0.1 the limit is 0.2, so one frame can raise the exposure by 0.05
    // at most or lower it by 0.2.
    const float limit = m_view->feature(GLStage::HDRMaxExposureStep).toFloat() * exposure_;
    // A divisor of 0 (a missing feature) would make the step infinite.
    const float divisor = qMax(1e-6f, m_view->feature(GLStage::HDRAdaptationDivisor).toFloat());
    float d = (lum - exposure_) / divisor;
    if (d > 0.f)
        d = qMin(d, 0.25f * limit);
    if (d < 0.f)
        d = qMax(d, -limit);
    // Nothing metered makes the exposure fall; at some point its inverse,
    // the shader's scale, would no longer be finite.
    exposure_ = qMax(1e-4f, exposure_ + d);
    exposure_text = QStringLiteral("exposure: %1").arg(double(exposure_));
    exposure_step_text = QStringLiteral("d_exposure: %1").arg(double(d));
    if (label_exposure) {
        label_exposure->setText(exposure_text);
        label_exposure_step->setText(exposure_step_text);
    }
    const int free = 1 - current;
    fbo_out.setWriteBuffer(free);
    hdr->bind();
    hdr->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    hdr->setUniformValue("t0", 0);
    hdr->setUniformValue("exposure", 1.f / exposure_);
    bindTarget(0, current);
    fullScreen(hdr);
    hdr->release();
    bindTarget(0, free);
    return free;
}

// Draws the image into the free target, guided by the fifth colour target of fbo_g on unit 1.
// Returns the image unchanged if the program is not linked.
int RendererDeferredShading::motionBlur(int current)
{
    QOpenGLShaderProgram *p = shader_motion_blur;
    if (!p || !p->isLinked())
        return current;
    const int free = 1 - current;
    fbo_out.setWriteBuffer(free);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fbo_g.colorTexture(4));
    p->bind();
    p->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    p->setUniformValue("dt", texel());
    p->setUniformValue("t0", 0);
    p->setUniformValue("ts", 1);
    p->setUniformValue("factor", m_view->feature(GLStage::MotionBlurFactor).toFloat());
    // At least one step: none would divide by zero.
    p->setUniformValue("steps", qMax(1, m_view->feature(GLStage::MotionBlurSteps).toInt()));
    bindTarget(0, current);
    fullScreen(p);
    p->release();
    bindTarget(0, free);
    return free;
}

int RendererDeferredShading::bloom(int current)
{
    QOpenGLShaderProgram *bright = shader_bloom_0;
    QOpenGLShaderProgram *blur = shader_bloom_1;
    QOpenGLShaderProgram *add = shader_fbo_add;
    if (!bright || !bright->isLinked() || !blur || !blur->isLinked() || !add || !add->isLinked())
        return current;
    // The bright pass and the blur overwrite both target 0 and target 1, so the image to add the
    // glow to has to wait in target 2.
    copyToScratch(current);
    const int free = 1 - current;
    fbo_out.setWriteBuffer(free);
    bright->bind();
    bright->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    bright->setUniformValue("factor", m_view->feature(GLStage::BloomFactor).toFloat());
    bright->setUniformValue("threshold", m_view->feature(GLStage::BloomThreshold).toFloat());
    bright->setUniformValue("t0", 0);
    bindTarget(0, current);
    fullScreen(bright);
    bright->release();
    const int n = m_view->feature(GLStage::BloomRadius).toInt();
    // The number of doublings needed to reach n. Values up to 2, including 0 and negative ones,
    // take a single pass and never reach the logarithm.
    const int passes = n <= 2 ? 1 : qMin(31, int(std::ceil(std::log2(double(n)))));
    blur->bind();
    blur->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    blur->setUniformValue("dt", texel());
    blur->setUniformValue("t0", 0);
    int input = free;
    int radius = 1;
    for (int i = 1; i <= passes; ++i) {
        // The radii double except for the last, which takes the remainder. For n = 20 there are 5
        // passes with radii 1, 2, 4, 8 and 20 - 16 = 4. The minimum of 1 covers an n of 1 or less.
        const int r = i < passes ? radius : qMax(1, n - (1 << (passes - 1)));
        const int out = 1 - input;
        bindTarget(0, input);
        fbo_out.setWriteBuffer(out);
        blur->setUniformValue("radius", r);
        fullScreen(blur);
        last_bloom_radii.append(r);
        input = out;
        radius *= 2;
    }
    blur->release();
    // input now holds the last blur output; the pass before read the other.
    const int target = 1 - input;
    fbo_out.setWriteBuffer(target);
    bindTarget(0, input);
    bindTarget(1, 2);
    add->bind();
    add->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    add->setUniformValue("t0", 0);
    add->setUniformValue("t1", 1);
    fullScreen(add);
    add->release();
    bindTarget(0, target);
    return target;
}

// Expects the final image on the active unit 0, as renderScene leaves it. With the program unbound
// and fbo_out released, the plain path draws a fixed-function textured quad and relies on the
// identity matrices and GL_TEXTURE_2D set in lightingPass.
void RendererDeferredShading::output()
{
    glUseProgram(0);
    fbo_out.release();
    QOpenGLShaderProgram *fxaa = shader_fxaa;
    if (m_view->feature(GLStage::FXAA).toBool() && fxaa && fxaa->isLinked()) {
        // Linear filtering lets the shader sample between pixels; the plain copy below uses
        // nearest so that pixels are not mixed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        fxaa->bind();
        fxaa->setUniformValue("dt", windowTexel());
        glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
        fxaa->release();
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
    }
}
