#pragma once
// A small scene of every kind of record the scene file holds, written by
// the library's own classes: a root with a light, a camera that has a child
// of its own, and a mesh with every vertex array, a material with colours
// and map paths, flags, a raw transform and properties. The scene-file
// tests and the fuzz seeds start from it. Needs libglstage5 (taken from the
// target that includes it).

#include <glstage/camera.h>
#include <glstage/globjectbase.h>
#include <glstage/light.h>

namespace GLScene {

// The mesh: one triangle with normals, texture coordinates and colours.
inline GLObjectBase *mesh(const QString &name)
{
    auto *o = new GLObjectBase();
    o->name = name;
    o->vbo.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    o->vbo.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    o->vbo.texcoords = {0, 0, 1, 0, 0, 1};
    o->vbo.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f};
    o->vbo.usage = GL_STATIC_DRAW;
    o->material.name = QStringLiteral("brick");
    o->material.color_diffuse = QColor(200, 100, 50, 255);
    o->material.color_specular = QColor(10, 20, 30);
    o->material.color_self_illumination = QColor(1, 2, 3);
    o->material.transparency = 0.25f;
    o->material.reflectivity = 0.5f;
    o->material.glass = true;
    o->material.map_diffuse.bitmap_path = QStringLiteral("textures/brick.png");
    o->material.map_diffuse.bitmap_scale = QPointF(2, 3);
    o->material.map_normal.bitmap_path = QStringLiteral("textures/brick_bump.png");
    o->material.map_specularity.color_amount = 0.75f;
    o->material.map_self_illumination.reserved_text = QStringLiteral("glow");
    o->material.map_self_illumination.reserved_value = 4.f;
    o->cast_shadow = false;
    o->accept_fog = false;
    o->line_width = 2.5f;
    o->render_mode = 0x1B01;  // GL_LINE
    o->position = QVector3D(1, 2, 3);
    o->rotation = QVector3D(10, 20, 30);
    o->scale = QVector3D(1, 2, 0.5f);
    o->setProperty(QStringLiteral("level"), 42);
    o->setProperty(QStringLiteral("label"), QStringLiteral("Hall"));
    return o;
}

// Root "scene" > mesh "wall" (raw transform), light "lamp", camera "eye" >
// mesh "badge".
inline GLObjectBase *scene()
{
    auto *root = new GLObjectBase();
    root->name = QStringLiteral("scene");
    GLObjectBase *wall = mesh(QStringLiteral("wall"));
    QMatrix4x4 m;
    m.translate(3, 4, 5);
    m.rotate(30, 0, 0, 1);
    wall->setTransform(m);
    root->addChild(wall);
    auto *lamp = new Light(QVector3D(0, 0, 5), Qt::red, 0.5f);
    lamp->name = QStringLiteral("lamp");
    lamp->light_type = Light::Cone;
    lamp->direction = QVector3D(0, 0, -1);
    lamp->angle_start = 30;
    lamp->angle_end = 60;
    lamp->decay_linear = 0.1f;
    lamp->decay_quadratic = 0.01f;
    lamp->decay_start = 2;
    lamp->decay_end = 20;
    root->addChild(lamp);
    auto *eye = new Camera();
    eye->name = QStringLiteral("eye");
    eye->position = QVector3D(5, 5, 5);
    eye->aim = QVector3D(0, 0, 0);
    eye->fov = 45;
    eye->depth_start = 0.5f;
    eye->depth_end = 500;
    eye->angle_limit_lower_xy = 190;
    eye->angle_limit_upper_xy = 350;
    eye->mirror_y = true;
    eye->setRotation(QVector3D(0, 300, 45));
    eye->addChild(mesh(QStringLiteral("badge")));
    root->addChild(eye);
    root->buildTransform();
    return root;
}

}  // namespace GLScene
