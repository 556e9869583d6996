#pragma once
// The 3D scene view: an OpenGL window holding a scene tree under its root
// object, a camera, a texture manager, the list of the scene's lights and
// the table of rendering features, drawn through an exchangeable renderer
// at a fixed rate set by a frame timer. Every frame is announced by four
// signals (glBeforePaint, glBeginPaint, glPainting, glEndPaint). Before the
// renderer draws, a picking pass finds the object under the cursor and
// draws the hover and selection halos, which the frame adds over the scene.
// Mouse, wheel and keys move the camera (left drag orbits or turns, right
// drag pans, the wheel flies closer or farther) and are passed on as
// signals; a middle double-click or F11 asks for full screen (doubleClick).
//
// Threads: GUI thread only; the frame timer, window events and every call
// arrive there, and renderNow makes the context current before initialize
// and render. Ownership: the root owns the whole tree, camera included, so
// destroying the view deletes every object; the view owns its texture
// manager, selection framebuffer and shader programs; the renderer is only
// referenced (whoever installs it deletes it).

#include <glstage/camera.h>
#include <glstage/glframebuffer.h>
#include <glstage/globjectbase.h>
#include <glstage/glrendererbase.h>
#include <glstage/gltexturemanager.h>
#include <glstage/light.h>
#include <glstage/openglwindow.h>

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QVector4D>
#include <QVector>

class QKeyEvent;
class QMouseEvent;
class QOpenGLShaderProgram;
class QWheelEvent;

// What scene objects and renderers reach the view through.
class GLSTAGE_EXPORT GLStageBase
{
public:
    GLStageBase();
    virtual ~GLStageBase();
    virtual void collectLights() = 0;

    Camera *camera() { return camera_; }
    const Camera *camera() const { return camera_; }
    // The previous camera is not deleted.
    void setCamera(Camera *camera) { camera_ = camera; }
    GLTextureManager *textureManager() const { return textures_manager; }

protected:
    Camera *camera_;
    GLTextureManager *textures_manager;
};

class GLSTAGE_EXPORT GLStage : public OpenGLWindow, public GLStageBase
{
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(float lineWidth READ lineWidth WRITE setLineWidth)
    Q_PROPERTY(float FOV READ FOV WRITE setFOV)
    Q_PROPERTY(float depthStart READ depthStart WRITE setDepthStart)
    Q_PROPERTY(float depthEnd READ depthEnd WRITE setDepthEnd)
    Q_PROPERTY(QColor ambientColor READ ambientColor WRITE setAmbientColor)
    Q_PROPERTY(QColor fogColor READ fogColor WRITE setFogColor)
    Q_PROPERTY(float fogDensity READ fogDensity WRITE setFogDensity)
    Q_PROPERTY(float fogStart READ fogStart WRITE setFogStart)
    Q_PROPERTY(float fogEnd READ fogEnd WRITE setFogEnd)
    Q_PROPERTY(FogMode fogMode READ fogMode WRITE setFogMode)
    Q_PROPERTY(bool fogEnabled READ isFogEnabled WRITE setFogEnabled)
    Q_PROPERTY(int renderMode READ renderMode MEMBER render_mode)
    Q_PROPERTY(bool grabMouse READ isGrabMouseEnabled WRITE setGrabMouseEnabled)
    Q_PROPERTY(bool mouseRotate READ isMouseRotateEnabled WRITE setMouseRotateEnabled)
    Q_PROPERTY(bool mouseSelection READ isMouseSelectionEnabled WRITE setMouseSelectionEnabled)
    Q_PROPERTY(bool cameraOrbit READ isCameraOrbit WRITE setCameraOrbit)
    Q_PROPERTY(bool hoverHalo READ isHoverHaloEnabled WRITE setHoverHaloEnabled)
    Q_PROPERTY(QColor hoverHaloColor READ hoverHaloColor WRITE setHoverHaloColor)
    Q_PROPERTY(float hoverHaloFillAlpha READ hoverHaloFillAlpha WRITE setHoverHaloFillAlpha)
    Q_PROPERTY(bool selectionHalo READ isSelectionHaloEnabled WRITE setSelectionHaloEnabled)
    Q_PROPERTY(QColor selectionHaloColor READ selectionHaloColor WRITE setSelectionHaloColor)
    Q_PROPERTY(float selectionHaloFillAlpha READ selectionHaloFillAlpha WRITE setSelectionHaloFillAlpha)
    Q_PROPERTY(Qt::MouseButton selectionButton READ selectionButton MEMBER sel_button)
    Q_PROPERTY(Qt::KeyboardModifier selectionModifier READ selectionModifier MEMBER sel_mod)
    Q_PROPERTY(SelectionMode selectionMode READ selectionMode MEMBER sel_mode)

public:
    enum FogMode { Linear = 9729, Exp = 2048, Exp2 = 2049 };
    Q_ENUM(FogMode)
    enum SelectionMode { NoSelection = 0, SingleSelection = 1, MultiSelection = 2 };
    Q_ENUM(SelectionMode)
    enum Feature {
        Multisample = 0,
        FXAA,
        Reserved2,
        AnisotropicLevel,
        Reserved4,
        HDR,
        HDRAdaptationDivisor,
        HDRMaxExposureStep,
        Bloom,
        BloomThreshold,
        BloomFactor,
        BloomRadius,
        MotionBlur,
        MotionBlurFactor,
        MotionBlurSteps,
        Shadows,
        ShadowMapSize,
        ShadowsSoft,
        ScreenSpaceReflections,
        ReflectionsBlur,
        SSAO,
        SSAOPasses,
        DepthOfField,
        DOFAutoFocus,
        DOFFocusSpeed,
        DOFFocus,
        DOFDiaphragm,
    };
    Q_ENUM(Feature)

    explicit GLStage(QWindow *parent = nullptr);
    ~GLStage() override;

    // Frame loop: a coarse timer of 1000 / fps ms (0 ms, every idle turn of
    // the event loop, for a rate of 0 or below).
    void start(float fps = 0.f);
    void stop();
    bool isRunning() const { return timer_id != 0; }
    int frameInterval() const { return timer_interval; }
    float framesPerSecond() const { return fps_; }

    GLRendererBase *renderer() const { return m_renderer; }
    void setRenderer(GLRendererBase *renderer, GLRendererBase **previous = nullptr);

    void initialize() override;
    void render() override;
    void resizeGL(int width, int height);
    void reloadThisShaders();
    void checkCaps();
    void glReleaseTextures(int count = 8);
    void applyFog();
    bool isInitialized() const { return initialized_; }
    bool shadersSupported() const { return shaders_supported; }
    int maxAnisotropy() const { return max_anisotropic; }
    QOpenGLShaderProgram *selectionProgram() const { return shader_select; }
    QOpenGLShaderProgram *haloProgram() const { return shader_halo; }
    GLFramebuffer &selectionFramebuffer() { return fbo_selection; }
    float aspectRatio() const { return aspect; }

    // Scene contents. Objects added become descendants of the root, which
    // owns them; a removed object belongs to the caller.
    GLObjectBase *rootObject() { return &root_; }
    void addObject(GLObjectBase *o);
    void removeObject(GLObjectBase *o, bool inAll = false);
    void removeObject(GLObjectBase &o, bool inAll = false) { removeObject(&o, inAll); }
    void clearObjects(bool deleteThem = false);
    QList<GLObjectBase *> objects(bool all = false) const { return root_.children(all); }
    int objectsCount(bool all = false) const { return objects(all).size(); }

    void collectLights() override;
    int lightsCount() const { return lights_.size(); }
    QVector<Light *> lights() const { return lights_; }
    // Null, with a debug line, for an index outside the list.
    Light *light(int index);
    Light *light(const QString &name);
    void removeLight(int index);
    void removeLight(Light *l);
    void clearLights(bool deleteThem = false);
    void objectDeleted(GLObjectBase *o);

    void selectObject(GLObjectBase *o);
    GLObjectBase *selectedObject() const { return sel_obj; }
    GLObjectBase *hoveredObject() const { return hov_obj; }
    // Picking: every selectable visible object is drawn in the colour of
    // its id into the selection framebuffer's target 0. Ids count from 1
    // within each pass (0 is the empty background), so they never collide.
    void renderSelection();
    void renderSingleSelection(GLObjectBase &o);
    // The outline (and fill) of the object with this id into the draw
    // target bound now; a null object clears it.
    void renderHalo(const GLObjectBase *o, unsigned id, const QColor &color, const float &fill);
    // The id's bytes, most significant first, as red, green, blue, alpha.
    static QVector4D idColor(unsigned id);

    // Camera record: position, aim, rotation (z, y, x) and field of view as
    // a chunk record. Restoring skips unknown chunks; empty or damaged bytes
    // leave the camera as it was.
    QByteArray saveCamera() const;
    void restoreCamera(const QByteArray &bytes);

    void addTexture(const QString &file) { textures_manager->addTexture(file); }
    void addAnimation(const QString &folder, const QString &name)
    {
        textures_manager->addAnimation(folder, name);
    }

    // Rendering features: the renderers read them every frame; the table
    // stays with the view when the renderer changes.
    QVariant setFeature(int key, const QVariant &value);
    QVariant feature(int key) const { return features_.value(key); }
    QByteArray saveFeatures() const;
    // Replaces the table with the one in the bytes; bytes that do not read
    // as a whole table leave the table as it was.
    void restoreFeatures(const QByteArray &bytes);

    QColor backColor() const { return backColor_; }
    float lineWidth() const { return lineWidth_; }
    float FOV() const { return camera_->fov; }
    float depthStart() const { return camera_->depth_start; }
    float depthEnd() const { return camera_->depth_end; }
    QColor ambientColor() const { return ambientColor_; }
    QColor fogColor() const { return fogColor_; }
    float fogDensity() const { return fogDensity_; }
    float fogStart() const { return fogStart_; }
    float fogEnd() const { return fogEnd_; }
    FogMode fogMode() const { return fogMode_; }
    bool isFogEnabled() const { return fogEnabled_; }
    int renderMode() const { return render_mode; }
    bool isGrabMouseEnabled() const { return grabMouse_; }
    bool isMouseRotateEnabled() const { return mouseRotate_; }
    bool isMouseSelectionEnabled() const { return mouseSelection_; }
    bool isCameraOrbit() const { return cameraOrbit_; }
    bool isHoverHaloEnabled() const { return hoverHalo_; }
    QColor hoverHaloColor() const { return hoverHaloColor_; }
    float hoverHaloFillAlpha() const { return hoverHaloFillAlpha_; }
    bool isSelectionHaloEnabled() const { return selectionHalo_; }
    QColor selectionHaloColor() const { return selectionHaloColor_; }
    float selectionHaloFillAlpha() const { return selectionHaloFillAlpha_; }
    Qt::MouseButton selectionButton() const { return sel_button; }
    Qt::KeyboardModifier selectionModifier() const { return sel_mod; }
    SelectionMode selectionMode() const { return sel_mode; }
    bool isLightEnabled() const { return lightEnabled_; }
    bool isCustomMouseMove() const { return customMouseMove_; }

public slots:
    void setBackColor(const QColor &c) { backColor_ = c; }
    void setLineWidth(float w) { lineWidth_ = w; }
    void setFOV(float v) { camera_->fov = v; }
    void setDepthStart(float v) { camera_->depth_start = v; }
    void setDepthEnd(float v) { camera_->depth_end = v; }
    void setAmbientColor(const QColor &c) { ambientColor_ = c; }
    void setFogColor(const QColor &c) { fogColor_ = c; }
    void setFogDensity(float v) { fogDensity_ = v; }
    void setFogStart(float v) { fogStart_ = v; }
    void setFogEnd(float v) { fogEnd_ = v; }
    void setFogMode(FogMode m) { fogMode_ = m; }
    void setFogEnabled(bool on) { fogEnabled_ = on; }
    void setLightEnabled(bool on) { lightEnabled_ = on; }
    void setGrabMouseEnabled(bool on)
    {
        grabMouse_ = on;
        mouse_first = true;
    }
    void setMouseRotateEnabled(bool on) { mouseRotate_ = on; }
    void setMouseSelectionEnabled(bool on) { mouseSelection_ = on; }
    void setCustomMouseMove(bool on) { customMouseMove_ = on; }
    void setCameraOrbit(bool on) { cameraOrbit_ = on; }
    void setHoverHaloEnabled(bool on) { hoverHalo_ = on; }
    void setHoverHaloColor(const QColor &c) { hoverHaloColor_ = c; }
    void setHoverHaloFillAlpha(float v) { hoverHaloFillAlpha_ = v; }
    void setSelectionHaloEnabled(bool on) { selectionHalo_ = on; }
    void setSelectionHaloColor(const QColor &c) { selectionHaloColor_ = c; }
    void setSelectionHaloFillAlpha(float v) { selectionHaloFillAlpha_ = v; }
    void reloadShaders();
    void deselect() { sel_obj = nullptr; }

signals:
    void glBeforePaint();
    void glBeginPaint();
    void glPainting();
    void glEndPaint();
    void glKeyPressEvent(QKeyEvent *e);
    void glKeyReleaseEvent(QKeyEvent *e);
    void glMousePressEvent(QMouseEvent *e);
    void glMouseMoveEvent(QMouseEvent *e);
    void glMouseReleaseEvent(QMouseEvent *e);
    void glWheelEvent(QWheelEvent *e);
    void glResize(int, int);
    void glInitializeDone();
    void cameraPosChanged(QVector3D pos);
    void keyEvent(Qt::Key key, Qt::KeyboardModifiers mod);
    void customMouseMoveEvent(QPoint curpos, QPoint lastpos, Qt::MouseButtons buttons);
    void hoverChanged(GLObjectBase *cur, GLObjectBase *prev);
    void selectionChanged(GLObjectBase *cur, GLObjectBase *prev);
    void objectAdded(GLObjectBase *);
    void doubleClick();

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    // The 27 features at their defaults.
    static QHash<int, QVariant> defaultFeatures();
    void clearHaloImages();
    void pickingPass();
    void reportHeldKeys();

    bool being_destroyed = false;
    GLObjectBase root_;
    GLFramebuffer fbo_selection{3, true, GL_RGBA8, GL_TEXTURE_2D};
    QOpenGLShaderProgram *shader_select = nullptr;
    QOpenGLShaderProgram *shader_halo = nullptr;
    QHash<int, QVariant> features_;
    GLRendererBase::RenderingParameters view_parameters;
    QPointer<GLRendererBase> m_renderer;
    QPointer<GLRendererBase> m_prepared;
    QVector<Light *> lights_;
    QHash<unsigned, GLObjectBase *> ids_;
    QHash<const GLObjectBase *, unsigned> object_ids;
    unsigned next_id = 1;
    int id_location = -1;
    GLObjectBase *sel_obj = nullptr;
    GLObjectBase *hov_obj = nullptr;

    float aspect = 1.f;
    float iaspect = 1.f;
    int last_width = 0;
    int last_height = 0;
    bool initialized_ = false;
    bool shaders_supported = false;
    int max_anisotropic = 1;
    QElapsedTimer frame_timer;
    bool frame_timer_started = false;
    int frame_count = 0;
    qint64 frame_time = 0;
    float fps_ = 0.f;
    int timer_id = 0;
    int timer_interval = -1;
    QPoint last_pos = QPoint(-1, -1);
    QPoint down_pos = QPoint(0, 0);
    bool mouse_first = true;
    bool mouse_skip_next = false;
    QList<int> held_keys;
    QElapsedTimer keyboard_timer;

    QColor backColor_ = QColor(Qt::darkGray);
    float lineWidth_ = 1.f;
    QColor ambientColor_ = QColor(10, 10, 10);
    QColor fogColor_;
    float fogDensity_ = 1.f;
    float fogStart_ = 0.f;
    float fogEnd_ = 1.f;
    FogMode fogMode_ = Exp;
    bool fogEnabled_ = false;
    int render_mode = 0x1B02;  // GL_FILL
    bool grabMouse_ = false;
    bool mouseRotate_ = true;
    bool mouseSelection_ = true;
    bool cameraOrbit_ = true;
    bool hoverHalo_ = true;
    QColor hoverHaloColor_ = QColor(195, 140, 255, 96);
    float hoverHaloFillAlpha_ = 0.333f;
    bool selectionHalo_ = true;
    QColor selectionHaloColor_ = QColor(175, 255, 140, 255);
    float selectionHaloFillAlpha_ = 0.5f;
    Qt::MouseButton sel_button = Qt::LeftButton;
    Qt::KeyboardModifier sel_mod = Qt::NoModifier;
    SelectionMode sel_mode = SingleSelection;
    bool lightEnabled_ = true;
    bool customMouseMove_ = false;
};
