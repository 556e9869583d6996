#pragma once
// A window with an OpenGL surface: its context is made on the first
// renderNow of the exposed window, initialize runs once then, and render
// runs for every frame with the context current, followed by the buffer
// swap. The surface asks for desktop GL 2.0 without a profile (the library
// mixes fixed-function state with shaders), a 24-bit depth buffer and 8
// samples; the format is set on this window only, so other GL windows and
// widgets of the process keep theirs.
//
// Threads: GUI thread. Ownership: the context is a child of the window.

#include <glstage/glstage_export.h>

#include <QOpenGLFunctions>
#include <QWindow>

class QOpenGLContext;
class QPainter;

class GLSTAGE_EXPORT OpenGLWindow : public QWindow, protected QOpenGLFunctions
{
    Q_OBJECT

public:
    explicit OpenGLWindow(QWindow *parent = nullptr);

    virtual void render(QPainter *painter);
    virtual void render();
    virtual void initialize();

    QOpenGLContext *context() const { return m_context; }
    // The format every view window asks for.
    static QSurfaceFormat preferredFormat();

public slots:
    void renderLater();
    void renderNow();

protected:
    bool event(QEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;

private:
    QOpenGLContext *m_context = nullptr;
    bool m_noContext = false;
};
