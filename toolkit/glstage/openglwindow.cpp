/*
 * Draws OpenGL frames into a window and makes the context on demand. Frames start from an expose
 * event or from renderLater, whose update request comes back through event; both end in renderNow.
 * Subclasses draw in render() and set up in initialize(), which runs once before the first frame.
 */
#include "openglwindow.h"

#include <QDebug>
#include <QEvent>
#include <QOpenGLContext>

OpenGLWindow::OpenGLWindow(QWindow *parent)
    : QWindow(parent)
{
    setFlags(flags() | Qt::FramelessWindowHint);
    setSurfaceType(QWindow::OpenGLSurface);
    setFormat(preferredFormat());
}

QSurfaceFormat OpenGLWindow::preferredFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Only desktop GL gets the version and profile; with an OpenGL ES library the default format's
    // values stay.
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL) {
        format.setVersion(2, 0);
        format.setProfile(QSurfaceFormat::NoProfile);
    }
    format.setDepthBufferSize(24);
    format.setSamples(8);
    return format;
}

void OpenGLWindow::render(QPainter *painter)
{
    Q_UNUSED(painter);
}

void OpenGLWindow::render() {}

void OpenGLWindow::initialize() {}

void OpenGLWindow::renderLater()
{
    requestUpdate();
}

void OpenGLWindow::renderNow()
{
    // A hidden window has no surface to show, so even a direct call draws nothing.
    if (!isExposed())
        return;
    if (!m_context) {
        // A context that cannot be had once will not be had at the next
        // frame either: said once, then no frame is drawn.
        if (m_noContext)
            return;
        auto *context = new QOpenGLContext(this);
        context->setFormat(requestedFormat());
        if (!context->create() || !context->makeCurrent(this)) {
            qWarning() << "[OpenGLWindow::renderNow] no OpenGL context for the window";
            delete context;
            m_noContext = true;
            return;
        }
        // Stored only after create and makeCurrent both worked, so a non-null m_context is a
        // usable one. The function table below needs the context current.
        m_context = context;
        initializeOpenGLFunctions();
        initialize();
    } else if (!m_context->makeCurrent(this)) {
        qWarning() << "[OpenGLWindow::renderNow] the OpenGL context could not be made current";
        return;
    }
    render();
    m_context->swapBuffers(this);
}

bool OpenGLWindow::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest) {
        renderNow();
        return true;
    }
    return QWindow::event(event);
}

void OpenGLWindow::exposeEvent(QExposeEvent *event)
{
    Q_UNUSED(event);
    if (isExposed())
        renderNow();
}
