#pragma once
// The default renderer of the 3D view: draws the scene forward, object by
// object, with fixed-function lights eight at a time. With at most eight
// lights and FXAA off it draws straight into the window; otherwise into a
// batch buffer, where every further batch of lights is added (its depth test
// GL_EQUAL against the first batch's depth), and the sum is presented with
// one full-screen quad, through the FXAA filter when that feature is on.
// Reads the features Multisample and FXAA (the base AnisotropicLevel).
//
// Threads: GUI thread with the view's context current. Ownership: the batch
// buffer and the FXAA program (a child of the view's context) belong to the
// renderer.

#include <glstage/glframebuffer.h>
#include <glstage/glrendererbase.h>

#include <QOpenGLShaderProgram>
#include <QPointer>

class GLSTAGE_EXPORT RendererSimple : public GLRendererBase
{
    Q_OBJECT

public:
    explicit RendererSimple(GLStage *view);
    ~RendererSimple() override;

    void renderScene() override;
    // Builds the FXAA program on the first call; later calls keep it.
    void reloadShaders() override;
    void init(int width, int height) override { resizeFBO(width, height); }
    void resize(int width, int height) override { resizeFBO(width, height); }

    // Target 0 holds the sum of the batches, target 1 one batch.
    const GLFramebuffer &batchBuffer() const { return fbo; }
    QOpenGLShaderProgram *fxaaProgram() const { return shader_fxaa; }
    // Light batches of the last frame.
    int lastBatches() const { return last_batches; }

protected:
    void resizeFBO(int width, int height);

private:
    GLFramebuffer fbo{2, true, GL_RGBA8, GL_TEXTURE_2D};
    QPointer<QOpenGLShaderProgram> shader_fxaa;
    int last_batches = 0;
};
