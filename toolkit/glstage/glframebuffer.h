#pragma once
// An off-screen render target: a framebuffer object with a number of colour
// textures of one format and, optionally, a depth texture. Lights keep their
// shadow maps in one, the view its picking images, the renderers their
// intermediate images.
//
// Threads: GUI thread with the owning view's context current. Ownership:
// the buffer owns its framebuffer object and textures; resize and the
// destructor delete them, so names handed out become invalid then.

#include <glstage/glstage_export.h>

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QVector>

class GLSTAGE_EXPORT GLFramebuffer
{
public:
    // A negative count means no colour target. No GL object is made here.
    explicit GLFramebuffer(int colorsCount = 1, bool withDepth = true, GLenum colorFormat = GL_RGBA8,
                           GLenum target = GL_TEXTURE_2D);
    virtual ~GLFramebuffer();

    // (Re)makes every GL object at the new size; the same size without force
    // does nothing.
    void resize(int width, int height, bool force = false);
    // Draws into this buffer from now on, at its own size.
    void bind();
    // Back to the context's default framebuffer and the viewport bind saved.
    void release();
    void setWriteBuffer(int index);
    void setWriteBuffers(const int *indices, int count);
    void bindColorTextures();
    void bindDepthTexture(int unit);
    // Pixels are not read back: always a null image.
    QImage grab() const { return QImage(); }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int colorsCount() const { return color_textures.size(); }
    GLuint colorTexture(int index = 0) const { return color_textures.value(index, 0); }
    GLuint depthTexture() const { return depth_texture; }
    GLuint framebuffer() const { return fbo; }
    void setResizePending() { resize_pending = true; }

private:
    void deleteObjects();
    GLuint defaultFramebuffer() const;

    QOpenGLExtraFunctions f;
    bool with_depth;
    bool resize_pending = false;
    QVector<GLuint> color_textures;
    GLenum color_format;
    GLenum target;
    GLuint fbo = 0;
    GLuint depth_buffer = 0;
    GLuint depth_texture = 0;
    GLint prev_viewport[4] = {0, 0, 0, 0};
    int m_width = 0;
    int m_height = 0;
};
