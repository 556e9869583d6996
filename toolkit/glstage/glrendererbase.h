#pragma once
// The base of the renderers that draw a view's scene. The view drives its
// renderer: init, resize and reloadShaders when the renderer becomes
// current, resize on every size change, and every frame, once the camera's
// matrices are loaded, parameters.prepare(), prepareScene() and
// renderScene(). A subclass composes the frame in renderScene; the base
// walks the scene tree for one object pass (with a program or with
// fixed-function state), sets up fixed-function lights in batches of at most
// eight, binds each object's maps through a per-traversal cache, and renders
// the shadow map of one light.
//
// Threads: GUI thread with the view's context current. Ownership: the
// renderer holds its view but does not own it; the view never deletes its
// renderer (whoever installed it does).

#include <glstage/glstage_export.h>

#include <QColor>
#include <QGenericMatrix>
#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QOpenGLExtraFunctions>

class GLStage;
class GLObjectBase;
class Light;
class QOpenGLShaderProgram;

class GLSTAGE_EXPORT GLRendererBase : public QObject, protected QOpenGLExtraFunctions
{
    Q_OBJECT

public:
    // The matrices of one frame and the state of one traversal.
    struct GLSTAGE_EXPORT RenderingParameters
    {
        RenderingParameters();
        // Captures the fixed-function projection and model-view matrices
        // loaded now, with their combination, normal matrix and inverses.
        void prepare();
        // The matrix uniforms of the built-in interface; nothing for a null
        // program.
        void setUniform(QOpenGLShaderProgram *program) const;

        int pass = 0;
        int light_pass = 0;
        bool light = false;
        bool fog = false;
        bool textures = false;
        bool light_on = false;
        bool fog_on = false;
        GLuint bound_textures[6] = {0, 0, 0, 0, 0, 0};
        QOpenGLShaderProgram *program = nullptr;
        QMatrix4x4 view_matrix, view_matrix_i, prev_view_matrix;
        QMatrix4x4 proj_matrix, proj_matrix_i, prev_proj_matrix;
        QMatrix4x4 viewproj_matrix, viewproj_matrix_i;
        QMatrix3x3 normal_matrix;
        QMatrix4x4 cam_offset_matrix;
    };

    explicit GLRendererBase(GLStage *view);

    virtual void prepareScene() {}
    virtual void renderScene() = 0;
    // Fixed-function light g from the light (index within the batch unused
    // here); its position is transformed by the model-view loaded now.
    virtual void setupLight(const Light &light, int index, int glLight);
    virtual void setupAmbientLight(const QColor &color, bool first);
    virtual void setupShadersLights(int count) { Q_UNUSED(count); }
    virtual void setupTextures(GLObjectBase &object, RenderingParameters &params, bool release);
    virtual void setupShadersTextures(GLObjectBase &object, RenderingParameters &params)
    {
        Q_UNUSED(object);
        Q_UNUSED(params);
    }
    virtual void reloadShaders() {}
    virtual void init(int width, int height)
    {
        Q_UNUSED(width);
        Q_UNUSED(height);
    }
    virtual void resize(int width, int height)
    {
        Q_UNUSED(width);
        Q_UNUSED(height);
    }

    GLStage *view() const { return m_view; }

    // Draws every visible object of the view's scene whose pass matches,
    // tree order, each parent before its children.
    void renderObjects(int pass, int lightPass, QOpenGLShaderProgram *program, bool textures, bool light,
                       bool fog);
    void renderSingleObject(GLObjectBase &object, RenderingParameters &params);
    // Ambient term and lights of one batch (lightPass counts from 0).
    void setupLights(int lightPass, int lightsPerBatch);
    // Renders the light's depth map into the framebuffer bound now and
    // stores its shadow matrix; toWorld maps the space the lighting pass
    // works in to world space.
    void renderShadow(Light *light, QOpenGLShaderProgram *program, QMatrix4x4 toWorld);
    void renderSingleShadow(GLObjectBase &object, RenderingParameters &params);
    // Identity scaled by 0.5 then moved by (1, 1, 1): clip cube to [0, 1].
    static QMatrix4x4 shadowBias();

    RenderingParameters parameters;

protected:
    // Polygon mode, line width and point size of one object, falling back
    // to the view's settings.
    void applyDrawState(const GLObjectBase &object);
    // The cube-map reflection of a transparent object on texture unit 3.
    void setupReflection(GLObjectBase &object, const RenderingParameters &params);

    GLStage *m_view;
    QImage white_image;
    QImage flat_normal_image;
    GLuint white_image_id = 0;
    GLuint flat_normal_image_id = 0;
};
