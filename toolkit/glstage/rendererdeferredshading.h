#pragma once
// The deferred renderer of the 3D view: the opaque scene once into a
// G-buffer of five RGBA16F targets plus depth, a shadow map per directional
// or cone light (feature Shadows), the lighting in screen space in batches
// of eight lights, then a fixed chain of optional effects (ambient
// occlusion, screen-space reflections, depth of field, HDR exposure and
// tone mapping, motion blur, bloom) and the output to the window, through
// FXAA when that feature is on. Every effect is off by default. The
// transparent pass is not drawn.
//
// Threads: GUI thread with the view's context current (construction makes
// no GL call). Ownership: the renderer owns its buffers, programs (children
// of the view's context as well), noise texture and status panel; the view
// never deletes it.

#include <glstage/glframebuffer.h>
#include <glstage/glrendererbase.h>
#include <glstage/glutils.h>
#include <glstage/light.h>

#include <QOpenGLShaderProgram>
#include <QPair>
#include <QPointer>
#include <QVector4D>
#include <QVector>

#include <memory>

class QLabel;
class QWidget;

class GLSTAGE_EXPORT RendererDeferredShading : public GLRendererBase
{
    Q_OBJECT

public:
    explicit RendererDeferredShading(GLStage *view);
    ~RendererDeferredShading() override;

    void renderScene() override;
    void setupAmbientLight(const QColor &color, bool first) override;
    void setupShadersLights(int count) override { lights_count_in_batch = count; }
    void setupShadersTextures(GLObjectBase &object, RenderingParameters &params) override;
    // Builds every program on the first call and rebuilds them on later ones.
    void reloadShaders() override;
    void init(int width, int height) override;
    void resize(int width, int height) override;

    // Uploads the ambient term and the lights of one batch to the lighting
    // program and binds their shadow maps from unit 7 on.
    void setupDSLights(int pass, const QMatrix4x4 &viewMatrix);

    // The programs by name ("FXAA", "dsl_pass_0", ... "dof"), in load order.
    QStringList programNames() const;
    QOpenGLShaderProgram *program(const QString &name) const;
    const GLFramebuffer &gBuffer() const { return fbo_g; }
    const GLFramebuffer &postBuffer() const { return fbo_out; }
    const GLFramebuffer &exposureBuffer() const { return fbo_small; }
    float exposure() const { return exposure_; }
    // The HDR read-out: "exposure: E" and "d_exposure: d".
    QWidget *statusPanel() const { return panel.get(); }
    QString exposureText() const;
    QString exposureStepText() const;
    // Counts of the last frame: light batches, and the radii of the bloom
    // blur passes.
    int lastBatches() const { return last_batches; }
    QVector<int> lastBloomRadii() const { return last_bloom_radii; }

private:
    void geometryPass();
    void shadowPass();
    int lightingPass();
    // The effects of the post chain; each reads the current target and
    // returns the target that then holds the image.
    int ambientOcclusion(int current);
    int reflections(int current);
    int depthOfField(int current);
    int highDynamicRange(int current);
    int motionBlur(int current);
    int bloom(int current);
    void output();
    void copyToScratch(int current);
    void bindTarget(int unit, int target);
    void fullScreen(QOpenGLShaderProgram *p, bool corners = false);
    QVector2D texel() const;
    QVector2D windowTexel() const;

    int lights_per_pass = 8;
    float exposure_ = 1.f;
    GLFramebuffer fbo_g{5, true, GL_RGBA16F, GL_TEXTURE_2D};
    GLFramebuffer fbo_out{3, false, GL_RGBA16F, GL_TEXTURE_2D};
    GLFramebuffer fbo_small{1, false, GL_RGB16F, GL_TEXTURE_2D};
    QPointer<QOpenGLShaderProgram> shader_fxaa, shader_ds_0, shader_ds_1, shader_hdr, shader_small,
        shader_bloom_0, shader_bloom_1, shader_fbo_add, shader_motion_blur, shader_shadow, shader_ssr,
        shader_ssr_blur, shader_ssr_merge, shader_ssao_blur, shader_ssao_merge, shader_dof;
    GLuint tex_noise = 0;
    QVector<QPair<QString, QPointer<QOpenGLShaderProgram> *>> shaders;
    QMatrix4x4 prev_view, prev_proj;
    QVector4D corner_dirs[4];
    QVector<Vector3d> fbo_small_16;
    Light amb_light;
    std::unique_ptr<QWidget> panel;
    QLabel *label_exposure = nullptr;
    QLabel *label_exposure_step = nullptr;
    QString exposure_text;
    QString exposure_step_text;
    int lights_count_in_batch = 0;
    int last_batches = 0;
    QVector<int> last_bloom_radii;
    QMatrix4x4 frame_view, frame_view_i, frame_proj, frame_proj_i, frame_viewproj_i, frame_offset;
};
