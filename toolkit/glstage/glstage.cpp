/*
 * Runs the view window: a timer draws frames, and mouse and keyboard events move the camera,
 * select objects and are passed on as signals. Each frame loads the camera matrices, draws the
 * selectable objects in id colours into fbo_selection, reads the pixel under the cursor to find
 * the hovered object, lets the renderer draw the scene and finally adds the halo images. Mouse
 * handlers only record the cursor position, so a click selects what the latest picking pass found.
 * Size changes and renderer changes are likewise only noted at first and take effect in the next
 * render(), where the context is current.
 */
#include "glstage.h"

#include "glshaders.h"
#include "glutils.h"

#include <QBuffer>
#include <QCursor>
#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWheelEvent>

#include <kel/chunkstream.h>
#include <neb/nbdatastreamcheck.h>

#include <cmath>

#include <GL/gl.h>
#include <GL/glext.h>

// Q_INIT_RESOURCE must be used outside any namespace, hence a function of its own. Without the
// call, resources in a statically linked library may not be registered, and the icon and
// "://shaders" would not be found.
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
    // The camera is not deleted here: GLStage's constructor puts it into the object tree, and it
    // goes with the tree.
    delete textures_manager;
}

// A value's type here is the type a reader finds in the QVariant, for example int for BloomRadius
// and double for BloomFactor.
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
    // The angles are derived from position and aim, so they and the transform are recomputed after
    // either point changes.
    camera_->aim = QVector3D(0, 0, 0);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    camera_->position = QVector3D(2, 2, 2);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    camera_->name = QStringLiteral("Camera");
    // initialized_ is still false, so addObject only links the camera into the tree; its init
    // follows from root_.initInternal() in initialize().
    addObject(camera_);
    emit cameraPosChanged(camera_->position);
    keyboard_timer.start();
}

GLStage::~GLStage()
{
    // The timer stops first so that no further tick can ask for a frame during teardown.
    stop();
    // Textures, buffers and programs go with the context that made them.
    if (context())
        context()->makeCurrent(this);
    delete shader_select;
    delete shader_halo;
    shader_select = shader_halo = nullptr;
    // Makes objectDeleted return at once, so objects that report their end while the tree is
    // cleared neither rebuild the light list nor emit selectionChanged from a view being
    // destroyed.
    being_destroyed = true;
    lights_.clear();
    sel_obj = hov_obj = nullptr;
    root_.clearChildren(true);
}

void GLStage::start(float fps)
{
    stop();
    // The interval is cut to whole milliseconds: 60 frames per second gives 16. A rate of zero or
    // less, or one above 1000, gives 0, which fires whenever the event loop has nothing else to
    // do.
    timer_interval = fps > 0.f ? int(1000.f / fps) : 0;
    timer_id = startTimer(timer_interval, Qt::CoarseTimer);
}

void GLStage::stop()
{
    if (timer_id != 0)
        killTimer(timer_id);
    timer_id = 0;
}

// Only swaps the pointer, so it needs no current context; render() notices the change and sets the
// new renderer up. The old renderer is handed back through previous, not deleted. With null,
// frames still run and emit their signals but draw no scene.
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
    reportHeldKeys();
}

void GLStage::reportHeldKeys()
{
    // The keyboard timer is never restarted: once the first interval has
    // passed, every tick reports every held key.
    if (held_keys.isEmpty()
        || keyboard_timer.elapsed() < QGuiApplication::styleHints()->keyboardInputInterval())
        return;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    // Works on a copy because a slot may cause a key release or a focus loss, which changes
    // held_keys during the loop.
    const QList<int> keys = held_keys;
    for (int key : keys)
        emit keyEvent(Qt::Key(key), modifiers);
}

void GLStage::resizeEvent(QResizeEvent *e)
{
    Q_UNUSED(e);
    // The new size is applied by resizeGL at the start of the next frame, not here.
    renderLater();
}

void GLStage::initialize()
{
    // Image rows are taken as tightly packed. An RGB row 3 pixels wide has 9 bytes; the default
    // alignment of 4 would make OpenGL step 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnableDepth();
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    // Unit 3 gets generated reflection coordinates for the cube map that the renderer puts there
    // for transparent objects. Unit 0 is made active again afterwards because the calls that
    // follow expect it.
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
    // From here glColor also sets the front diffuse material while lighting is on.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    textures_manager->loadTextures();
    root_.initInternal();
    // Must come before reloadThisShaders, which does nothing unless shaders_supported is set. The
    // programs are created in between because a null one is skipped.
    checkCaps();
    shader_select = new QOpenGLShaderProgram(context());
    shader_halo = new QOpenGLShaderProgram(context());
    reloadThisShaders();
    // From here addObject initializes new objects itself and resizeGL accepts sizes. Objects added
    // earlier were covered by root_.initInternal().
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

// Without shader support both programs stay unlinked. The isLinked checks then send picking
// through fixed-function colours and skip the halos.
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
    // Counts down so that unit 0 is the active one at the end.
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
    // Everything is set on each call, whatever the mode: OpenGL uses the density only for the
    // exponential modes and start and end only for the linear one.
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
    // The targets of fbo_selection are 0 for the id image, 1 for the hover halo and 2 for the
    // selection halo. Image 0 is left out because each picking pass clears it.
    const int halos[2] = {1, 2};
    fbo_selection.setWriteBuffers(halos, 2);
    glClearFramebuffer(QColor(0, 0, 0, 0), false);
    fbo_selection.release();
}

void GLStage::resizeGL(int width, int height)
{
    // Called every frame, so it must return quickly when nothing changed. The size is recorded
    // only once it is accepted, so one that arrives before initialize() is still applied later.
    if (!initialized_ || width <= 0 || height <= 0 || (width == last_width && height == last_height))
        return;
    last_width = width;
    last_height = height;
    aspect = float(width) / float(height);
    if (m_renderer)
        m_renderer->resize(width, height);
    // The window centre moves with the size, so a mouse grab has to start over from the new
    // centre.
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
    // Reads back what camera_->apply loaded; the picking pass builds each object's matrix from
    // these copies.
    view_parameters.proj_matrix = getGLMatrix(GL_PROJECTION_MATRIX);
    view_parameters.view_matrix = getGLMatrix(GL_MODELVIEW_MATRIX);
    if (mouseSelection_)
        pickingPass();
    // Picking may have replaced the loaded matrices, so the camera is applied again before the
    // scene is drawn.
    camera_->apply(aspect);
    view_parameters.cam_offset_matrix = camera_->offsetMatrix();
    glShadeModel(GL_SMOOTH);
    // First frame of a newly installed renderer. It is given the size here because resizeGL passes
    // on only changes, and the window may have had this size for a long time.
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
        // prepare() captures the matrices loaded at this moment, so it must follow camera_->apply
        // and precede the two calls that use the parameters.
        m_renderer->parameters.prepare();
        m_renderer->prepareScene();
        m_renderer->renderScene();
    }
    emit glPainting();
    // The renderer or a slot may have left a program bound, and the halo quads below are drawn
    // with fixed-function state.
    glUseProgram(0);
    if (selectionHalo_ || hoverHalo_) {
        glReleaseTextures(8);
        glBindFramebuffer(GL_FRAMEBUFFER, context()->defaultFramebufferObject());
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_LIGHTING);
        glDisableDepth();
        // Additive blending: each pixel adds its colour times its alpha, so black parts of a halo
        // image leave the scene unchanged whatever their alpha.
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
    // The first frame only starts the clock, so a long start-up does not enter the rate.
    if (!frame_timer_started) {
        frame_timer.start();
        frame_timer_started = true;
    } else {
        frame_time += frame_timer.restart();
    }
    ++frame_count;
    // The rate is refreshed about once a second and keeps its value in between: 61 frames in 1016
    // ms give about 60.04.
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
    // The parent tells whether the root took the object; if it did not, it must not be initialized
    // as part of this view.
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

// Detaches the object without deleting it, so the caller keeps it. With inAll false only direct
// children of the root are unlinked; with true the whole tree is searched.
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
    // Selection and hover are dropped while the objects still exist, so slots of selectionChanged
    // get a live previous object.
    selectObject(nullptr);
    hov_obj = nullptr;
    // The camera leaves the tree before it is cleared, because the view goes on using it, and
    // returns as the first object of the empty tree.
    root_.removeChild(camera_);
    root_.clearChildren(deleteThem);
    addObject(camera_);
}

// Rebuilds the list in tree order, so a light's index can change whenever this runs. Keep a
// pointer or a name rather than an index.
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
    // If several lights share the name, the first in tree order is returned.
    for (Light *l : qAsConst(lights_))
        if (l->name == name)
            return l;
    return nullptr;
}

void GLStage::removeLight(int index)
{
    if (index < 0 || index >= lights_.size())
        return;
    // The pointer is taken before removeObject, which ends in objectDeleted and rebuilds lights_;
    // the index may mean another light afterwards. The light itself is not deleted.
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
        // Iterates over a copy because objectDeleted, if reached during a deletion, rebuilds
        // lights_. Without deleteThem only the list is emptied; the lights stay in the tree and
        // return with the next collectLights.
        const QVector<Light *> copy = lights_;
        for (Light *l : copy)
            delete l;
    }
    lights_.clear();
}

// Drops what the view remembers of an object that leaves. Selection goes through selectObject and
// is announced, while hover is cleared without a signal. The id tables need no care here, since
// renderSelection empties them before the next lookup.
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
    // Set before the signal, so a slot that asks for the selection sees the new one. Selecting the
    // same object again emits nothing.
    sel_obj = o;
    emit selectionChanged(o, previous);
}

QVariant GLStage::setFeature(int key, const QVariant &value)
{
    // For a key not yet in the table this is an invalid QVariant. The new value is stored as
    // given, with no check of key or type.
    const QVariant previous = features_.value(key);
    features_.insert(key, value);
    return previous;
}

QByteArray GLStage::saveFeatures() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // restoreFeatures reads this layout entry by entry: a 32-bit count, then key and value pairs.
    // Both use the default stream version, so one set here must be set there as well.
    out << features_;
    return bytes;
}

// Loads all or nothing: entries go into a local table that replaces features_ only if every one
// was read. A key absent from the bytes is then absent from the table and does not fall back to
// its default. Empty input fails at the count and changes nothing.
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
        // checkVariant consumes the value while examining it, so the position is kept and the
        // value is read again from there. Only values that pass are decoded.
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

// ---- Picking and halos ----------------------------------------------------------

QVector4D GLStage::idColor(unsigned id)
{
    // The highest byte goes to red and the lowest to alpha. Id 258 is 0x00000102 and becomes (0,
    // 0, 1/255, 2/255); an 8-bit target stores 0, 0, 1, 2, and pickingPass puts these together as
    // 1 * 256 + 2 = 258.
    return QVector4D(float((id >> 24) & 0xFF), float((id >> 16) & 0xFF), float((id >> 8) & 0xFF),
                     float(id & 0xFF))
           / 255.f;
}

void GLStage::pickingPass()
{
    glReleaseTextures(8);
    glEnableDepth();
    // A pixel must keep the exact id colour, and blending, lighting, texturing or multisampling
    // would change its bits and so name a wrong object or none.
    const GLenum off[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_MULTISAMPLE,
                          GL_LIGHTING,   GL_BLEND,      GL_ALPHA_TEST,       GL_RESCALE_NORMAL};
    for (GLenum cap : off)
        glDisable(cap);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    fbo_selection.bind();
    fbo_selection.setWriteBuffer(0);
    // The background reads back as id 0, which renderSelection does not hand out, so the lookup
    // below gives null there.
    glClearFramebuffer(QColor(0, 0, 0, 0), true);
    const bool withProgram = shaders_supported && shader_select && shader_select->isLinked();
    if (withProgram)
        shader_select->bind();
    renderSelection();
    if (withProgram)
        shader_select->release();

    unsigned id = 0;
    // last_pos is (-1, -1) once the cursor has left the window, which leads to the branch that
    // ends the hover.
    if (QRect(0, 0, width(), height()).contains(last_pos)) {
        unsigned char rgba[4] = {0, 0, 0, 0};
        // OpenGL counts rows from the bottom and the window from the top: at a height of 600,
        // window row 0 is read as row 599.
        glReadPixels(last_pos.x(), height() - 1 - last_pos.y(), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        id = (unsigned(rgba[0]) << 24) | (unsigned(rgba[1]) << 16) | (unsigned(rgba[2]) << 8)
             | unsigned(rgba[3]);
        GLObjectBase *o = ids_.value(id, nullptr);
        if (o != hov_obj) {
            GLObjectBase *previous = hov_obj;
            hov_obj = o;
            emit hoverChanged(o, previous);
        }
    } else if (hov_obj) {
        GLObjectBase *previous = hov_obj;
        hov_obj = nullptr;
        emit hoverChanged(nullptr, previous);
    }
    if (selectionHalo_ && sel_obj) {
        fbo_selection.setWriteBuffer(2);
        // An object that got no id this pass (hidden, unselectable, not in
        // the tree) has no outline: its halo image is cleared.
        const unsigned selId = object_ids.value(sel_obj, 0);
        renderHalo(selId ? sel_obj : nullptr, selId, selectionHaloColor_, selectionHaloFillAlpha_);
    }
    if (hoverHalo_ && hov_obj) {
        fbo_selection.setWriteBuffer(1);
        // id was read in this pass, and hov_obj can be non-null here only if the cursor was
        // inside, so the two belong together.
        renderHalo(hov_obj, id, hoverHaloColor_, hoverHaloFillAlpha_);
    }
    fbo_selection.release();
    // renderHalo leaves depth testing off, so it is turned back on for the scene.
    glEnableDepth();
}

void GLStage::renderSelection()
{
    // Ids are dealt out anew in each pass and mean nothing outside it; both tables describe the
    // latest pass only.
    ids_.clear();
    object_ids.clear();
    next_id = 1;
    if (shaders_supported && shader_select && shader_select->isLinked()) {
        // Looked up each pass because a shader reload can change the location, then shared by
        // every object of the pass.
        id_location = shader_select->uniformLocation("id");
        shader_select->setUniformValue("z_far", camera_->depth_end);
        shader_select->setUniformValue("z_near", camera_->depth_start);
    }
    view_parameters.view_matrix = getGLMatrix(GL_MODELVIEW_MATRIX);
    glPushMatrix();
    renderSingleSelection(root_);
    glPopMatrix();
}

void GLStage::renderSingleSelection(GLObjectBase &o)
{
    // Covers objects that came into the tree without passing through addObject or before their GL
    // data could be made.
    if (!o.is_init) {
        o.init();
        o.loadTextures(false);
    }
    // Returning before the recursion leaves out the whole subtree: a selectable child of a hidden
    // or unselectable parent cannot be picked. What is left out does not cover objects behind it
    // in the id image either.
    if (!o.visible || !o.selectable)
        return;
    const unsigned id = next_id++;
    ids_.insert(id, &o);
    object_ids.insert(&o, id);
    const float w = o.line_width > 0.f ? o.line_width : lineWidth_;
    glLineWidth(w);
    glPointSize(w);
    // Read from the right: object to world space, then the camera offset, then the view.
    const QMatrix4x4 m = view_parameters.view_matrix * view_parameters.cam_offset_matrix * o.world_matrix;
    const QVector4D colour = idColor(id);
    if (shaders_supported) {
        if (shader_select && shader_select->isLinked()) {
            setUniformMatrices(shader_select, view_parameters.proj_matrix, m, QMatrix4x4(), QMatrix4x4());
            shader_select->setUniformValue(id_location, colour);
        }
    } else {
        // Without shaders the id goes out as the plain colour, which lands unchanged because
        // pickingPass turned lighting and texturing off.
        glMatrixMode(GL_MODELVIEW);
        setGLMatrix(m);
        glColor4f(colour.x(), colour.y(), colour.z(), colour.w());
    }
    o.draw(nullptr, true);
    const QList<GLObjectBase *> children = o.children();
    for (GLObjectBase *child : children)
        renderSingleSelection(*child);
}

// Draws a full-window quad that reads the id image and writes the outline of one id into the
// current write buffer, so the caller must choose target 1 or 2 first.
void GLStage::renderHalo(const GLObjectBase *o, unsigned id, const QColor &color, const float &fill)
{
    if (!shaders_supported || !shader_halo || !shader_halo->isLinked())
        return;
    if (!o) {
        glClearFramebuffer(QColor(0, 0, 0, 255), false);
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fbo_selection.colorTexture(0));
    shader_halo->bind();
    // With an identity matrix the quad from -1 to 1 fills the clip area exactly.
    shader_halo->setUniformValue("stg_ModelViewProjectionMatrix", QMatrix4x4());
    shader_halo->setUniformValue("t0", 0);
    // The step from one texel to the next, so the shader can compare neighbouring ids: a width of
    // 800 gives 0.00125. qMax avoids a division by zero.
    shader_halo->setUniformValue("dt",
                                 QVector2D(1.f / float(qMax(1, width())), 1.f / float(qMax(1, height()))));
    shader_halo->setUniformValue("selected", idColor(id));
    shader_halo->setUniformValue("color", QVector4D(float(color.redF()), float(color.greenF()),
                                                    float(color.blueF()), float(color.alphaF())));
    shader_halo->setUniformValue("fill", fill);
    glDisableDepth();
    glDrawQuad(shader_halo, nullptr, -1.f, -1.f, 2.f, 2.f);
    glDepthMask(GL_TRUE);
    shader_halo->release();
}

// ---- Input --------------------------------------------------------------------

bool GLStage::event(QEvent *e)
{
    // A point outside every window size, so the next picking pass ends the hover.
    if (e->type() == QEvent::Leave)
        last_pos = QPoint(-1, -1);
    return OpenGLWindow::event(e);
}

void GLStage::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (!QRect(0, 0, width(), height()).contains(p))
        return;
    last_pos = down_pos = p;
    emit glMousePressEvent(e);
}

void GLStage::mouseReleaseEvent(QMouseEvent *e)
{
    // A click is a release near the press: from (100, 100) to (103, 104) is 7 and selects, to
    // (104, 104) is 8 and counts as a drag. Over empty space hov_obj is null, so a click there
    // clears the selection. glMouseReleaseEvent follows, so its slots see the new selection.
    if (mouseSelection_ && e->button() == Qt::LeftButton && (down_pos - last_pos).manhattanLength() <= 7
        && hov_obj != sel_obj)
        selectObject(hov_obj);
    emit glMouseReleaseEvent(e);
}

void GLStage::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (mouseRotate_) {
        const float dx = float(p.x() - last_pos.x());
        const float dy = float(p.y() - last_pos.y());
        if (e->buttons() & Qt::LeftButton) {
            if (cameraOrbit_) {
                camera_->orbitZ(dx * 0.25f);
                camera_->orbitXY(dy * 0.25f);
            } else {
                camera_->rotateZ(dx * 0.25f);
                camera_->rotateXY(dy * 0.25f);
            }
            emit cameraPosChanged(camera_->position);
        } else if (e->buttons() & Qt::RightButton) {
            // Panning scales with the distance to the aim, so the scene follows the cursor at a
            // similar pace near and far: 100 pixels at distance 5 move the camera by 0.5.
            const float d = (camera_->position - camera_->aim).length();
            camera_->moveLeft(dx / 1000.f * d, true);
            camera_->moveUp(dy / 1000.f * d, false);
            emit cameraPosChanged(camera_->position);
        }
    }
    if (customMouseMove_)
        emit customMouseMoveEvent(p, last_pos, e->buttons());
    // Updated only after the deltas and customMouseMoveEvent have used the old position.
    last_pos = p;
    if (!grabMouse_) {
        emit glMouseMoveEvent(e);
        return;
    }
    // Grab mode: the cursor goes back to the centre after every move, and
    // moves are reported relative to it. The first move of a grab and the
    // move the re-centring causes carry no movement of the user's.
    const QPoint centre((width() - 1) / 2, (height() - 1) / 2);
    QCursor::setPos(mapToGlobal(centre));
    if (mouse_skip_next) {
        mouse_skip_next = false;
        return;
    }
    if (mouse_first) {
        mouse_first = false;
        mouse_skip_next = true;
        return;
    }
    // The cursor has been put back there, so the next movement is measured from the centre. In a
    // window 801 wide the centre is 400, and a move to 410 is reported as 10.
    last_pos = centre;
    QMouseEvent relative(QEvent::MouseMove, QPointF(p - centre), e->button(), e->buttons(), e->modifiers());
    emit glMouseMoveEvent(&relative);
}

void GLStage::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->buttons() & Qt::MiddleButton)
        emit doubleClick();
}

void GLStage::wheelEvent(QWheelEvent *e)
{
    if (mouseRotate_) {
        // Only the sign counts; the camera takes the same step however far the wheel turned.
        const int delta = e->angleDelta().y();
        if (delta > 0)
            camera_->flyCloser(0.1f);
        else if (delta < 0)
            camera_->flyFarer(0.1f);
        emit cameraPosChanged(camera_->position);
    }
    emit glWheelEvent(e);
}

void GLStage::keyPressEvent(QKeyEvent *e)
{
    emit glKeyPressEvent(e);
    const int key = e->key();
    if (key <= 0)
        return;
    // Auto-repeat sends further presses of a held key, and the check keeps one entry per key so
    // that each tick reports it once.
    if (!held_keys.contains(key))
        held_keys.append(key);
    if (key == Qt::Key_F11)
        emit doubleClick();
}

void GLStage::keyReleaseEvent(QKeyEvent *e)
{
    emit glKeyReleaseEvent(e);
    held_keys.removeAll(e->key());
}

void GLStage::focusOutEvent(QFocusEvent *e)
{
    Q_UNUSED(e);
    // After a focus loss the releases go to another window, and keys still listed would be
    // reported as held on every tick.
    held_keys.clear();
}

// ---- Camera record --------------------------------------------------------------

QByteArray GLStage::saveCamera() const
{
    ChunkStream record;
    record.add(1, camera_->position.x()).add(2, camera_->position.y()).add(3, camera_->position.z());
    record.add(4, camera_->aim.x()).add(5, camera_->aim.y()).add(6, camera_->aim.z());
    // The rotation is written in the order z, y, x under ids 7, 8 and 9. restoreCamera relies on
    // this and takes x from 9 and z from 7.
    record.add(7, camera_->rotation.z()).add(8, camera_->rotation.y()).add(9, camera_->rotation.x());
    record.add(10, camera_->fov);
    return record.data();
}

// Nothing touches the camera until the whole record has been read, so a damaged one changes
// nothing. Empty input is ignored without a message.
void GLStage::restoreCamera(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    ChunkStream record;
    bool ok = record.setSource(bytes);
    // Indexed by chunk id, so slot 0 stays unused. An id missing from the record leaves 0, except
    // the field of view, which then keeps its current value.
    float values[11] = {0.f};
    bool hasFov = false;
    while (ok && record.read()) {
        const quint32 id = record.id();
        // Unknown ids are skipped, so a record with additional fields can still be read; the check
        // also keeps the index inside the array.
        if (id < 1 || id > 10)
            continue;
        float v = 0.f;
        // A value that does not decode, or one no camera can stand at, is
        // damage like a broken frame.
        ok = record.get(v) && std::isfinite(v);
        values[id] = v;
        hasFov = hasFov || id == 10;
    }
    if (!ok) {
        qDebug() << "[GLStage::restoreCamera] damaged camera record (" << bytes.size()
                 << "bytes ); the camera stays as it was";
        return;
    }
    if (hasFov)
        camera_->fov = values[10];
    camera_->position = QVector3D(values[1], values[2], values[3]);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    camera_->aim = QVector3D(values[4], values[5], values[6]);
    camera_->anglesFromPoints();
    camera_->buildTransform();
    // Must come last, because anglesFromPoints derives the angles from the two points and would
    // replace the saved rotation.
    camera_->setRotation(QVector3D(values[9], values[8], values[7]));
}
