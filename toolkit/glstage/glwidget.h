#pragma once
// The widget forms and Qt Designer use for the 3D view: it makes a GLStage,
// embeds its window through a window container, mirrors the view's main
// settings as properties and starts the view with a renderer (a
// RendererSimple unless given one). A middle-button double-click or F11 in
// the view toggles it between embedded and full screen.
//
// Threads: GUI thread. Ownership: the container owns the embedded view
// window; start deletes the renderer it replaces, the last one installed
// belongs to whoever made it (a default RendererSimple to the widget, a
// child that goes after the view).

#include <glstage/glstage.h>

#include <QColor>
#include <QWidget>

class QVBoxLayout;

class GLSTAGE_EXPORT GLWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth)
    Q_PROPERTY(double FOV READ FOV WRITE setFOV)
    Q_PROPERTY(double depthStart READ depthStart WRITE setDepthStart)
    Q_PROPERTY(double depthEnd READ depthEnd WRITE setDepthEnd)
    Q_PROPERTY(QColor ambientColor READ ambientColor WRITE setAmbientColor)
    Q_PROPERTY(bool grabMouse READ isGrabMouseEnabled WRITE setGrabMouseEnabled)
    Q_PROPERTY(bool mouseRotate READ isMouseRotateEnabled WRITE setMouseRotateEnabled)
    Q_PROPERTY(bool mouseSelection READ isMouseSelectionEnabled WRITE setMouseSelectionEnabled)
    Q_PROPERTY(bool cameraOrbit READ isCameraOrbit WRITE setCameraOrbit)
    Q_PROPERTY(bool hoverHalo READ isHoverHaloEnabled WRITE setHoverHaloEnabled)
    Q_PROPERTY(QColor hoverHaloColor READ hoverHaloColor WRITE setHoverHaloColor)
    Q_PROPERTY(double hoverHaloFillAlpha READ hoverHaloFillAlpha WRITE setHoverHaloFillAlpha)
    Q_PROPERTY(bool selectionHalo READ isSelectionHaloEnabled WRITE setSelectionHaloEnabled)
    Q_PROPERTY(QColor selectionHaloColor READ selectionHaloColor WRITE setSelectionHaloColor)
    Q_PROPERTY(double selectionHaloFillAlpha READ selectionHaloFillAlpha WRITE setSelectionHaloFillAlpha)

public:
    explicit GLWidget(QWidget *parent = nullptr);

    GLStage *view() const { return m_view; }
    QWidget *container() const { return m_container; }
    void addObject(GLObjectBase *o) { m_view->addObject(o); }
    QByteArray saveCamera() const { return m_view->saveCamera(); }
    void restoreCamera(const QByteArray &bytes) { m_view->restoreCamera(bytes); }

    QColor backColor() const { return m_view->backColor(); }
    double lineWidth() const { return double(m_view->lineWidth()); }
    double FOV() const { return double(m_view->FOV()); }
    double depthStart() const { return double(m_view->depthStart()); }
    double depthEnd() const { return double(m_view->depthEnd()); }
    QColor ambientColor() const { return m_view->ambientColor(); }
    bool isLightEnabled() const { return m_view->isLightEnabled(); }
    bool isGrabMouseEnabled() const { return m_view->isGrabMouseEnabled(); }
    bool isMouseRotateEnabled() const { return m_view->isMouseRotateEnabled(); }
    bool isMouseSelectionEnabled() const { return m_view->isMouseSelectionEnabled(); }
    bool isCameraOrbit() const { return m_view->isCameraOrbit(); }
    bool isHoverHaloEnabled() const { return m_view->isHoverHaloEnabled(); }
    QColor hoverHaloColor() const { return m_view->hoverHaloColor(); }
    double hoverHaloFillAlpha() const { return double(m_view->hoverHaloFillAlpha()); }
    bool isSelectionHaloEnabled() const { return m_view->isSelectionHaloEnabled(); }
    QColor selectionHaloColor() const { return m_view->selectionHaloColor(); }
    double selectionHaloFillAlpha() const { return double(m_view->selectionHaloFillAlpha()); }

public slots:
    void stop() { m_view->stop(); }
    // Installs the renderer (a new RendererSimple when none is given),
    // deletes the one it replaces unless that is the same, and starts the
    // frame timer.
    void start(float frequency = 60.f, GLRendererBase *renderer = nullptr);
    void setBackColor(const QColor &c) { m_view->setBackColor(c); }
    void setLineWidth(double w) { m_view->setLineWidth(float(w)); }
    void setFOV(double v) { m_view->setFOV(float(v)); }
    void setDepthStart(double v) { m_view->setDepthStart(float(v)); }
    void setDepthEnd(double v) { m_view->setDepthEnd(float(v)); }
    void setAmbientColor(const QColor &c) { m_view->setAmbientColor(c); }
    void setLightEnabled(bool on) { m_view->setLightEnabled(on); }
    void setGrabMouseEnabled(bool on) { m_view->setGrabMouseEnabled(on); }
    void setMouseRotateEnabled(bool on) { m_view->setMouseRotateEnabled(on); }
    void setMouseSelectionEnabled(bool on) { m_view->setMouseSelectionEnabled(on); }
    void setCameraOrbit(bool on) { m_view->setCameraOrbit(on); }
    void setHoverHaloEnabled(bool on) { m_view->setHoverHaloEnabled(on); }
    void setHoverHaloColor(const QColor &c) { m_view->setHoverHaloColor(c); }
    void setHoverHaloFillAlpha(double v) { m_view->setHoverHaloFillAlpha(float(v)); }
    void setSelectionHaloEnabled(bool on) { m_view->setSelectionHaloEnabled(on); }
    void setSelectionHaloColor(const QColor &c) { m_view->setSelectionHaloColor(c); }
    void setSelectionHaloFillAlpha(double v) { m_view->setSelectionHaloFillAlpha(float(v)); }

private slots:
    void viewDoubleClicked();

private:
    GLStage *m_view;
    QWidget *m_container;
    QVBoxLayout *m_layout;
};
