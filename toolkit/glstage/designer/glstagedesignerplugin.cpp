/*
 * Supplies the 3D view to Qt Designer's widget box. The collection creates a single plug-in, whose
 * createWidget is called for each view placed on a form; that call fills the scene through the
 * widget's view and camera and starts it last.
 */
#include "glstagedesignerplugin.h"

#include <glstage/glprimitives.h>
#include <glstage/glwidget.h>
#include <glstage/light.h>

namespace {

GLObjectBase *axis(const QVector3D &from, const QVector3D &to, const QColor &color)
{
    auto *line = new GLPrimitiveLine(from, to);
    line->material.color_diffuse = color;
    line->accept_light = false;
    line->selectable = false;  // never picked in the preview
    return line;
}

}  // namespace

GLStagePlugin::GLStagePlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("GLWidget"), QStringLiteral("Display Widgets"),
                                    QStringLiteral("glwidget"), QStringLiteral("://icons/glstage.png"),
                                    QStringLiteral("stage3d")),
                           parent)
{}

QWidget *GLStagePlugin::createWidget(QWidget *parent)
{
    auto *widget = new GLWidget(parent);
    // Before initialisation the widget goes back bare, with no scene and not started.
    if (!initDone)
        return widget;
    auto *root = new GLObjectBase;
    root->addChild(axis(QVector3D(0, 0, -1), QVector3D(0, 0, 1), Qt::darkBlue));
    root->addChild(axis(QVector3D(-1, 0, 0), QVector3D(1, 0, 0), Qt::darkRed));
    root->addChild(axis(QVector3D(0, -1, 0), QVector3D(0, 1, 0), Qt::darkGreen));
    widget->view()->addObject(root);
    auto *light = new Light;
    light->intensity = 0.5f;
    light->name = QStringLiteral("Camera_Light");
    // As a child of the camera the light takes its world matrix from the camera's, so it moves
    // along with it.
    widget->view()->camera()->addChild(light);
    widget->start(60.f, nullptr);
    return widget;
}

GLStageDesignerPlugin::GLStageDesignerPlugin(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new GLStagePlugin(this);
}
