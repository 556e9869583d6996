#pragma once
// The surface of a scene object: three colours, the optical values, six
// texture-map slots and a reflection cube map. Plain copyable values: the
// texture names in them belong to the view's texture manager, so copying or
// destroying a material makes or releases no texture.

#include <glstage/glstage_export.h>
#include <glstage/gltexturemanager.h>

#include <QColor>
#include <QPointF>
#include <QString>

class QOpenGLShaderProgram;

// One texture slot: the sample is value x color_amount + color_offset, the
// value taken at texture coordinate x bitmap_scale.
struct GLSTAGE_EXPORT Map
{
    QString bitmap_path;
    GLuint bitmap_id = 0;
    QPointF bitmap_offset = QPointF(0, 0);
    QPointF bitmap_scale = QPointF(1, 1);
    float color_amount = 1.f;
    float color_offset = 0.f;
    QString reserved_text;
    float reserved_value = -1.f;
};

class GLSTAGE_EXPORT Material
{
public:
    Material();

    // With a program: the material uniforms of the shader interface. Without
    // one: the fixed-function material of the front faces and the colour.
    void apply(QOpenGLShaderProgram *program) const;
    // Loads the six maps (the normal map converted from a height image when
    // it is one) and the reflection cube through the manager; a null manager
    // loads nothing.
    void loadTextures(GLTextureManagerBase *manager);

    QString name;
    QColor color_diffuse;
    QColor color_specular;
    QColor color_self_illumination;
    bool glass = false;
    float transparency = 0.f;
    float reflectivity = 0.f;
    float iof = 1.f;
    float dispersion = 0.05f;
    Map map_diffuse;
    Map map_normal;
    Map map_relief;
    Map map_self_illumination;
    Map map_specularity;
    Map map_specular;
    GLCubeTexture map_reflection;
};
