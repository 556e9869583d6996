#pragma once
// An OpenGL context made current on an offscreen surface for tests that
// call GL directly, and the read-back of pixels from the current
// framebuffer. It asks for what the view asks for (desktop GL 2.0 without a
// profile), which Mesa's llvmpipe answers with a compatibility context.
// Needs a platform with GL: the GL tests run under Xvfb on xcb (the
// offscreen platform has no GL context here). Needs Qt Gui (taken from the
// target that includes it).

#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <memory>

class GLContext
{
public:
    // False (with the reason) when no context could be made current.
    bool make(QString *error)
    {
        QSurfaceFormat format;
        format.setVersion(2, 0);
        format.setProfile(QSurfaceFormat::NoProfile);
        format.setDepthBufferSize(24);
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(format);
        m_surface->create();
        m_context = std::make_unique<QOpenGLContext>();
        m_context->setFormat(format);
        if (!m_context->create()) {
            *error = QStringLiteral("no OpenGL context (is the test running under Xvfb on xcb?)");
            return false;
        }
        if (!m_context->makeCurrent(m_surface.get())) {
            *error = QStringLiteral("the OpenGL context could not be made current");
            return false;
        }
        return true;
    }

    ~GLContext()
    {
        if (m_context)
            m_context->doneCurrent();
    }

    QOpenGLContext *context() const { return m_context.get(); }
    QOpenGLFunctions *functions() const { return m_context->functions(); }

    // One pixel of the framebuffer bound now, rows counted from the bottom
    // as GL counts them.
    static QColor pixel(int x, int y)
    {
        unsigned char rgba[4] = {0, 0, 0, 0};
        QOpenGLContext::currentContext()->functions()->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                                                    rgba);
        return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    // A rectangle of the framebuffer bound now, top row first.
    static QImage pixels(int x, int y, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGBA8888);
        QOpenGLContext::currentContext()->functions()->glReadPixels(x, y, width, height, GL_RGBA,
                                                                    GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored(false, true);
    }

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
};
