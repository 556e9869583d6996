/*
 * Draws a frame in fixed-function passes of eight lights each and, when one pass is not enough or
 * FXAA is on, gathers them in a framebuffer before they reach the window. resizeFBO has to run
 * with the context current before renderScene, since it resolves the GL functions and sizes that
 * framebuffer. reloadShaders supplies the FXAA program; without a linked one the frame is still
 * presented, unfiltered.
 */
#include "renderersimple.h"

#include "glshaders.h"
#include "glstage.h"
#include "glutils.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <GL/gl.h>

RendererSimple::RendererSimple(GLStage *view)
    : GLRendererBase(view)
{}

RendererSimple::~RendererSimple()
{
    // The context is the program's parent and may have deleted it already; the QPointer is then
    // null and the delete does nothing.
    delete shader_fxaa.data();
}

void RendererSimple::resizeFBO(int width, int height)
{
    initializeOpenGLFunctions();
    fbo.resize(width, height);
}

void RendererSimple::reloadShaders()
{
    if (shader_fxaa)
        return;
    shader_fxaa = new QOpenGLShaderProgram(m_view->context());
    loadShaders(shader_fxaa, QStringLiteral("FXAA"), QStringLiteral("://shaders"));
}

void RendererSimple::renderScene()
{
    // The division rounds up: 8 lights give 7 / 8 + 1 = 1 batch, 9 give 2. With no lights -1 / 8
    // truncates to 0, so one batch still draws the scene.
    const int batches = (m_view->lightsCount() - 1) / 8 + 1;
    last_batches = batches;
    const bool fxaa = m_view->feature(GLStage::FXAA).toBool();
    const bool direct = batches == 1 && !fxaa;
    if (direct) {
        if (m_view->feature(GLStage::Multisample).toBool())
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
    } else {
        fbo.bind();
        fbo.setWriteBuffer(0);
        glClearFramebuffer(Qt::black, true);
    }
    glEnable(GL_RESCALE_NORMAL);
    for (int i = 0; i < batches; ++i) {
        // A single batch with FXAA on goes straight into target 0, selected above, and needs no
        // adding.
        if (batches != 1)
            fbo.setWriteBuffer(1);
        if (i == 0) {
            glEnableDepth();
            glClearFramebuffer(m_view->backColor(), true);
        } else {
            // Only surfaces already in the depth buffer take the new lights.
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glDepthFunc(GL_EQUAL);
            // The background colour enters the sum once, with batch 0; black adds nothing where
            // this batch draws no surface.
            glClearFramebuffer(Qt::black, false);
            m_view->camera()->apply(m_view->aspectRatio());
        }
        setupLights(i, 8);
        renderObjects(0, i, nullptr, true, m_view->isLightEnabled(), m_view->isFogEnabled());
        renderObjects(1, i, nullptr, true, true, m_view->isFogEnabled());
        if (batches == 1)
            break;
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        // Adds the batch to target 0, for example 0.3 + 0.4 = 0.7; RGBA8 clamps sums above 1.
        glBlendFunc(GL_ONE, GL_ONE);
        m_view->glReleaseTextures(8);
        glBindTexture(GL_TEXTURE_2D, fbo.colorTexture(1));
        glDisableDepth();
        fbo.setWriteBuffer(0);
        glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
    }
    if (direct)
        return;
    fbo.release();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fbo.colorTexture(0));
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisableDepth();
    if (fxaa && shader_fxaa && shader_fxaa->isLinked()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        shader_fxaa->bind();
        shader_fxaa->setUniformValue("dt",
                                     QVector2D(1.f / float(m_view->width()), 1.f / float(m_view->height())));
        glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
        shader_fxaa->release();
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glDrawQuad(nullptr, nullptr, -1.f, -1.f, 2.f, 2.f);
    }
}
