#include "glstage.h"

#include "glshaders.h"
#include "glutils.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QIcon>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QTimerEvent>

#include <neb/nbdatastreamcheck.h>

#include <GL/gl.h>
#include <GL/glext.h>

static void initGLStageResources()
{
    Q_INIT_RESOURCE(glstage);
}

GLStageBase::GLStageBase()
    : camera_(new Camera())
    , textures_manager(new GLTextureManager())
{}

GLStageBase::~GLStageBase()
{
    delete textures_manager;
}

QHash<int, QVariant> GLStage::defaultFeatures()
{
    return {
        {Multisample, false},
        {FXAA, false},
        {Reserved2, true},
        {AnisotropicLevel, 8},
        {Reserved4, false},
        {HDR, false},
        {HDRAdaptationDivisor, 16.0},
        {HDRMaxExposureStep, 0.2},
        {Bloom, false},
        {BloomThreshold, 0.9},
        {BloomFactor, 1.0},
        {BloomRadius, 8},
        {MotionBlur, false},
        {MotionBlurFactor, 1.0},
        {MotionBlurSteps, 8},
        {Shadows, false},
        {ShadowMapSize, 512},
        {ShadowsSoft, true},
        {ScreenSpaceReflections, false},
        {ReflectionsBlur, true},
        {SSAO, false},
        {SSAOPasses, 5},
        {DepthOfField, false},
        {DOFAutoFocus, true},
        {DOFFocusSpeed, 0.1},
        {DOFFocus, 1.0},
        {DOFDiaphragm, 8.0},
    };
}

GLStage::GLStage(QWindow *parent)
    : OpenGLWindow(parent)
{
    initGLStageResources();
    setIcon(QIcon(QStringLiteral("://icons/glstage.png")));
    root_.setView(this);
    features_ = defaultFeatures();
    camera_->aim = QVector3D(0, 0, 0);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    camera_->position = QVector3D(2, 2, 2);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    camera_->name = QStringLiteral("Camera");
    addObject(camera_);
    emit cameraPosChanged(camera_->position);
}

GLStage::~GLStage()
{
    stop();
    // Textures, buffers and programs go with the context that made them.
    if (context())
        context()->makeCurrent(this);
    delete shader_select;
    delete shader_halo;
    shader_select = shader_halo = nullptr;
    being_destroyed = true;
    lights_.clear();
    sel_obj = hov_obj = nullptr;
    root_.clearChildren(true);
}

void GLStage::start(float fps)
{
    stop();
    timer_interval = fps > 0.f ? int(1000.f / fps) : 0;
    timer_id = startTimer(timer_interval, Qt::CoarseTimer);
}

void GLStage::stop()
{
    if (timer_id != 0)
        killTimer(timer_id);
    timer_id = 0;
}

void GLStage::setRenderer(GLRendererBase *renderer, GLRendererBase **previous)
{
    if (previous)
        *previous = m_renderer;
    m_renderer = renderer;
}

void GLStage::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != timer_id) {
        OpenGLWindow::timerEvent(e);
        return;
    }
    renderNow();
}

void GLStage::resizeEvent(QResizeEvent *e)
{
    Q_UNUSED(e);
    renderLater();
}

void GLStage::initialize()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnableDepth();
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glActiveTexture(GL_TEXTURE3);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    textures_manager->loadTextures();
    root_.initInternal();
    checkCaps();
    shader_select = new QOpenGLShaderProgram(context());
    shader_halo = new QOpenGLShaderProgram(context());
    reloadThisShaders();
    initialized_ = true;
    emit glInitializeDone();
}

void GLStage::checkCaps()
{
    GLint anisotropy = 1;
    glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // A driver without the extension leaves an error behind, not a value.
    if (glGetError() != GL_NO_ERROR)
        anisotropy = 1;
    max_anisotropic = anisotropy;
    shaders_supported = QOpenGLShaderProgram::hasOpenGLShaderPrograms(context());
}

void GLStage::reloadThisShaders()
{
    if (!shaders_supported)
        return;
    if (shader_select)
        loadShaders(shader_select, QStringLiteral("selection"), QStringLiteral("://shaders"));
    if (shader_halo)
        loadShaders(shader_halo, QStringLiteral("selection_halo"), QStringLiteral("://shaders"));
}

void GLStage::reloadShaders()
{
    if (m_renderer)
        m_renderer->reloadShaders();
    reloadThisShaders();
}

void GLStage::glReleaseTextures(int count)
{
    for (int unit = count - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
}

void GLStage::applyFog()
{
    if (!fogEnabled_) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    glFogf(GL_FOG_DENSITY, fogDensity_);
    glFogf(GL_FOG_START, fogStart_);
    glFogf(GL_FOG_END, fogEnd_);
    glFogi(GL_FOG_MODE, GLint(fogMode_));
    const GLfloat colour[4] = {float(fogColor_.redF()), float(fogColor_.greenF()), float(fogColor_.blueF()),
                               0.f};
    glFogfv(GL_FOG_COLOR, colour);
}

void GLStage::clearHaloImages()
{
    // Fresh targets hold whatever the driver left in them; the halo images
    // are composed over the scene, so they start out empty.
    fbo_selection.bind();
    const int halos[2] = {1, 2};
    fbo_selection.setWriteBuffers(halos, 2);
    glClearFramebuffer(QColor(0, 0, 0, 0), false);
    fbo_selection.release();
}

void GLStage::resizeGL(int width, int height)
{
    if (!initialized_ || width <= 0 || height <= 0 || (width == last_width && height == last_height))
        return;
    last_width = width;
    last_height = height;
    aspect = float(width) / float(height);
    if (m_renderer)
        m_renderer->resize(width, height);
    mouse_first = true;
    fbo_selection.resize(width, height);
    clearHaloImages();
    iaspect = aspect == 0.f ? 0.f : 1.f / aspect;
    glViewport(0, 0, width, height);
    emit glResize(width, height);
}

void GLStage::render()
{
    if (!isVisible())
        return;
    const int w = width();
    const int h = height();
    resizeGL(w, h);
    emit glBeforePaint();
    glEnable(GL_CULL_FACE);
    camera_->apply(aspect);
    view_parameters.cam_offset_matrix = camera_->offsetMatrix();
    view_parameters.proj_matrix = getGLMatrix(GL_PROJECTION_MATRIX);
    view_parameters.view_matrix = getGLMatrix(GL_MODELVIEW_MATRIX);
    camera_->apply(aspect);
    view_parameters.cam_offset_matrix = camera_->offsetMatrix();
    glShadeModel(GL_SMOOTH);
    if (m_renderer != m_prepared) {
        m_prepared = m_renderer;
        if (m_renderer) {
            m_renderer->init(w, h);
            m_renderer->resize(w, h);
            m_renderer->reloadShaders();
        }
    }
    emit glBeginPaint();
    if (m_renderer) {
        m_renderer->parameters.prepare();
        m_renderer->prepareScene();
        m_renderer->renderScene();
    }
    emit glPainting();
    glUseProgram(0);
    if (selectionHalo_ || hoverHalo_) {
        glReleaseTextures(8);
        glBindFramebuffer(GL_FRAMEBUFFER, context()->defaultFramebufferObject());
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_LIGHTING);
        glDisableDepth();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        if (selectionHalo_ && sel_obj) {
            glBindTexture(GL_TEXTURE_2D, fbo_selection.colorTexture(2));
            glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
        }
        if (hoverHalo_ && hov_obj) {
            glBindTexture(GL_TEXTURE_2D, fbo_selection.colorTexture(1));
            glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
        }
        // Depth writes stay off otherwise, and the next frame's clear of the
        // depth buffer would then do nothing.
        glDisable(GL_BLEND);
        glEnableDepth();
    }
    glResetMatrices();
    glBindFramebuffer(GL_FRAMEBUFFER, context()->defaultFramebufferObject());
    glUseProgram(0);
    emit glEndPaint();
    if (!frame_timer_started) {
        frame_timer.start();
        frame_timer_started = true;
    } else {
        frame_time += frame_timer.restart();
    }
    ++frame_count;
    if (frame_time >= 1000) {
        fps_ = float(frame_count) / float(frame_time) * 1000.f;
        frame_count = 0;
        frame_time = 0;
    }
}

void GLStage::addObject(GLObjectBase *o)
{
    if (!o)
        return;
    root_.addChild(o);
    if (o->parent != &root_)
        return;
    if (initialized_)
        o->init();
}

namespace {
bool contains(const GLObjectBase &root, const GLObjectBase *o)
{
    return root.children(true).contains(const_cast<GLObjectBase *>(o));
}
}  // namespace

void GLStage::removeObject(GLObjectBase *o, bool inAll)
{
    if (!o || o == &root_)
        return;
    const bool found = inAll ? contains(root_, o) : root_.children(false).contains(o);
    o->setView(nullptr);
    if (found && o->parent)
        o->parent->removeChild(o);
    objectDeleted(o);
}

void GLStage::clearObjects(bool deleteThem)
{
    selectObject(nullptr);
    hov_obj = nullptr;
    root_.removeChild(camera_);
    root_.clearChildren(deleteThem);
    addObject(camera_);
}

void GLStage::collectLights()
{
    lights_.clear();
    const QList<GLObjectBase *> all = root_.children(true);
    for (GLObjectBase *o : all) {
        if (o->type != GLObjectBase::TypeLight)
            continue;
        if (auto *l = dynamic_cast<Light *>(o)) {
            l->setView(this);
            lights_.append(l);
        }
    }
}

Light *GLStage::light(int index)
{
    if (index < 0 || index >= lights_.size()) {
        qDebug() << "[GLStage::light] no light" << index << "among" << lights_.size();
        return nullptr;
    }
    return lights_.at(index);
}

Light *GLStage::light(const QString &name)
{
    for (Light *l : qAsConst(lights_))
        if (l->name == name)
            return l;
    return nullptr;
}

void GLStage::removeLight(int index)
{
    if (index < 0 || index >= lights_.size())
        return;
    Light *l = lights_.at(index);
    removeObject(l, true);
    lights_.removeAll(l);
}

void GLStage::removeLight(Light *l)
{
    if (!l)
        return;
    if (lights_.contains(l))
        removeObject(l, true);
    lights_.removeAll(l);
}

void GLStage::clearLights(bool deleteThem)
{
    if (deleteThem) {
        const QVector<Light *> copy = lights_;
        for (Light *l : copy)
            delete l;
    }
    lights_.clear();
}

void GLStage::objectDeleted(GLObjectBase *o)
{
    if (being_destroyed)
        return;
    if (o == sel_obj)
        selectObject(nullptr);
    if (o == hov_obj)
        hov_obj = nullptr;
    collectLights();
}

void GLStage::selectObject(GLObjectBase *o)
{
    if (o == sel_obj)
        return;
    GLObjectBase *previous = sel_obj;
    sel_obj = o;
    emit selectionChanged(o, previous);
}

QVariant GLStage::setFeature(int key, const QVariant &value)
{
    const QVariant previous = features_.value(key);
    features_.insert(key, value);
    return previous;
}

QByteArray GLStage::saveFeatures() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << features_;
    return bytes;
}

void GLStage::restoreFeatures(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    quint32 count = 0;
    in >> count;
    // Each entry takes at least a key, a type and a null flag (9 bytes).
    bool ok = in.status() == QDataStream::Ok && qint64(count) * 9 <= buffer.bytesAvailable();
    QHash<int, QVariant> table;
    for (quint32 i = 0; ok && i < count; ++i) {
        qint32 key = 0;
        in >> key;
        const qint64 at = buffer.pos();
        ok = in.status() == QDataStream::Ok && NBDataStreamCheck::checkVariant(in);
        if (!ok)
            break;
        buffer.seek(at);
        in.resetStatus();
        QVariant value;
        in >> value;
        ok = in.status() == QDataStream::Ok;
        if (ok)
            table.insert(key, value);
    }
    if (!ok) {
        qDebug() << "[GLStage::restoreFeatures] unreadable feature bytes (" << bytes.size()
                 << "bytes ); the table stays as it was";
        return;
    }
    features_ = table;
}
