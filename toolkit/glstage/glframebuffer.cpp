/*
 * Makes, binds and deletes an off-screen render target through the function table f. The
 * constructor only records the settings; resize makes the GL objects, bind directs drawing into
 * them and release returns to the context's default framebuffer. A nonzero fbo is the sign that
 * resize has run on a context, and the binding and write-buffer methods return early without it.
 * Write buffers are chosen after bind, which resets the list to all colour attachments.
 */
#include "glframebuffer.h"

#include "gltexturemanager.h"

#include <QOpenGLContext>

#include <GL/gl.h>

// The vector's length fixes the number of colour attachments; the names in it stay 0 until resize.
GLFramebuffer::GLFramebuffer(int colorsCount, bool withDepth, GLenum colorFormat, GLenum target_)
    : with_depth(withDepth)
    , color_textures(qMax(colorsCount, 0), 0)
    , color_format(colorFormat)
    , target(target_)
{}

GLFramebuffer::~GLFramebuffer()
{
    deleteObjects();
}

void GLFramebuffer::deleteObjects()
{
    // Objects exist only once resize ran on a context; without one current
    // there is nothing this buffer may delete.
    if (!QOpenGLContext::currentContext() || fbo == 0)
        return;
    f.glDeleteFramebuffers(1, &fbo);
    fbo = 0;
    if (depth_buffer)
        f.glDeleteRenderbuffers(1, &depth_buffer);
    depth_buffer = 0;
    for (GLuint &tex : color_textures)
        if (tex) {
            f.glDeleteTextures(1, &tex);
            tex = 0;
        }
    if (depth_texture)
        f.glDeleteTextures(1, &depth_texture);
    depth_texture = 0;
}

// The default is not necessarily name 0: QOpenGLWidget, for one, renders into a framebuffer object
// of its own.
GLuint GLFramebuffer::defaultFramebuffer() const
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->defaultFramebufferObject() : 0;
}

void GLFramebuffer::resize(int width, int height, bool force)
{
    if (width == m_width && height == m_height && !force)
        return;
    // Leaving before the size is recorded lets a later call with the same size, made with a
    // context, still build the buffer.
    if (!QOpenGLContext::currentContext())
        return;
    f.initializeOpenGLFunctions();
    m_width = width;
    m_height = height;
    if (fbo)
        f.glDeleteFramebuffers(1, &fbo);
    f.glGenFramebuffers(1, &fbo);
    f.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int i = 0; i < color_textures.size(); ++i) {
        GLuint &tex = color_textures[i];
        if (tex)
            f.glDeleteTextures(1, &tex);
        tex = 0;
        createGLTexture(tex, width, height, color_format, target);
        // These calls act on whatever is bound to target, so they count on createGLTexture leaving
        // tex bound. Nearest filtering reads no mipmaps, so level 0 is enough.
        f.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 4);
        f.glTexParameteri(target, GL_GENERATE_MIPMAP, GL_FALSE);
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), target, tex, 0);
    }
    if (with_depth) {
        if (depth_texture)
            f.glDeleteTextures(1, &depth_texture);
        depth_texture = 0;
        if (depth_buffer)
            f.glDeleteRenderbuffers(1, &depth_buffer);
        f.glGenRenderbuffers(1, &depth_buffer);
        f.glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
        f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
        f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
        createGLTexture(depth_texture, width, height, GL_DEPTH_COMPONENT, GL_TEXTURE_2D);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_texture, 0);
    }
    f.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
    resize_pending = false;
}

void GLFramebuffer::bind()
{
    if (resize_pending)
        resize(m_width, m_height, false);
    if (fbo == 0)
        return;
    f.initializeOpenGLFunctions();
    // There is room for one saved viewport, so release comes before the next bind; a second bind
    // in a row would save this buffer's own viewport.
    f.glGetIntegerv(GL_VIEWPORT, prev_viewport);
    f.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    QVector<GLenum> buffers;
    for (int i = 0; i < color_textures.size(); ++i)
        buffers.append(GL_COLOR_ATTACHMENT0 + GLenum(i));
    // With no colour target both drawing and reading are set to none, and only depth is written.
    if (buffers.isEmpty()) {
        const GLenum none = GL_NONE;
        f.glDrawBuffers(1, &none);
    } else {
        f.glDrawBuffers(buffers.size(), buffers.constData());
    }
    f.glReadBuffer(buffers.isEmpty() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    f.glViewport(0, 0, m_width, m_height);
}

void GLFramebuffer::release()
{
    resize_pending = false;
    if (fbo == 0)
        return;
    f.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
    f.glViewport(prev_viewport[0], prev_viewport[1], prev_viewport[2], prev_viewport[3]);
}

void GLFramebuffer::setWriteBuffer(int index)
{
    if (fbo == 0)
        return;
    // Fragment output 0 goes to the chosen attachment; further outputs are discarded.
    const GLenum buffer = GL_COLOR_ATTACHMENT0 + GLenum(index);
    f.glDrawBuffers(1, &buffer);
}

void GLFramebuffer::setWriteBuffers(const int *indices, int count)
{
    if (fbo == 0 || !indices || count <= 0)
        return;
    // The place in the list is the fragment output, the value its attachment: {2, 0} sends output
    // 0 to attachment 2 and output 1 to attachment 0.
    QVector<GLenum> buffers;
    for (int i = 0; i < count; ++i)
        buffers.append(GL_COLOR_ATTACHMENT0 + GLenum(indices[i]));
    f.glDrawBuffers(buffers.size(), buffers.constData());
}

void GLFramebuffer::bindColorTextures()
{
    if (fbo == 0)
        return;
    // Texture i lands on unit i, the index a sampler has to be given.
    for (int i = color_textures.size() - 1; i >= 0; --i) {
        f.glActiveTexture(GL_TEXTURE0 + GLenum(i));
        f.glBindTexture(GL_TEXTURE_2D, color_textures.at(i));
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    f.glActiveTexture(GL_TEXTURE0);
}

// The given unit is left active, so a caller that goes on to bind other textures selects its unit
// first.
void GLFramebuffer::bindDepthTexture(int unit)
{
    if (fbo == 0)
        return;
    f.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    f.glBindTexture(GL_TEXTURE_2D, depth_texture);
}
