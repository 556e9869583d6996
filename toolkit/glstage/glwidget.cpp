#include "glwidget.h"

#include "renderersimple.h"

#include <QIcon>
#include <QVBoxLayout>

GLWidget::GLWidget(QWidget *parent)
    : QWidget(parent)
    , m_view(new GLStage())
{
    m_view->setFlags(windowFlags() | Qt::FramelessWindowHint);
    m_container = QWidget::createWindowContainer(m_view, this);
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(m_container);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_MouseTracking);
    setWindowIcon(QIcon(QStringLiteral("://icons/glstage.png")));
    connect(m_view, &GLStage::doubleClick, this, &GLWidget::viewDoubleClicked);
}

void GLWidget::start(float frequency, GLRendererBase *renderer)
{
    if (!renderer) {
        // The default renderer is the widget's: it goes with the widget.
        renderer = new RendererSimple(m_view);
        renderer->setParent(this);
    }
    GLRendererBase *previous = nullptr;
    m_view->setRenderer(renderer, &previous);
    if (previous && previous != renderer)
        delete previous;
    m_view->start(frequency);
}

void GLWidget::viewDoubleClicked()
{
    if (m_view->windowStates() & Qt::WindowFullScreen) {
        m_view->setWindowState(Qt::WindowNoState);
        m_container = QWidget::createWindowContainer(m_view, this);
        m_layout->addWidget(m_container);
        m_container->show();
        return;
    }
    // The old container stays a child of the widget, empty and out of the
    // layout; a new one embeds the view when it comes back.
    m_view->setParent(nullptr);
    m_view->showFullScreen();
    m_layout->removeWidget(m_container);
    m_container->hide();
}
