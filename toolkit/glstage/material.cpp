/*
 * Sets a material's defaults, hands its values to OpenGL and fills in its texture names. With a
 * shader program the whole material goes to setUniformMaterial; the fixed-function path uses only
 * the colours, their amounts, the shininess and the transparency, and binds no texture.
 * loadTextures is a separate step that apply does not trigger.
 */
#include "material.h"

#include "glshaders.h"

#include <GL/gl.h>

Material::Material()
    : color_specular(Qt::white)
    , color_self_illumination(Qt::black)
    , map_reflection(512, GL_RGBA8)
{
    // Copied here and not in the initializer list: color_diffuse is declared first and would read
    // a colour not yet constructed.
    color_diffuse = color_specular;
    map_specularity.color_amount = 0.5f;
}

void Material::apply(QOpenGLShaderProgram *program) const
{
    if (program) {
        setUniformMaterial(program, *this);
        return;
    }
    const float d = map_diffuse.color_amount;
    // Transparency works through alpha: an opaque colour with amount 1 and transparency 0.25 gives
    // 0.75.
    const GLfloat diffuse[4] = {float(color_diffuse.redF()) * d, float(color_diffuse.greenF()) * d,
                                float(color_diffuse.blueF()) * d,
                                float(color_diffuse.alphaF()) * d * (1.f - transparency)};
    const float s = map_specular.color_amount;
    const GLfloat specular[4] = {float(color_specular.redF()) * s, float(color_specular.greenF()) * s,
                                 float(color_specular.blueF()) * s, 1.f};
    const float e = map_self_illumination.color_amount;
    const GLfloat emission[4] = {float(color_self_illumination.redF()) * e,
                                 float(color_self_illumination.greenF()) * e,
                                 float(color_self_illumination.blueF()) * e, 1.f};
    glColor4fv(diffuse);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    // OpenGL accepts 0 .. 128 here, so the amount has to stay within 0 .. 1; the default 0.5 gives
    // 64.
    glMaterialf(GL_FRONT, GL_SHININESS, 128.f * map_specularity.color_amount);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT, GL_AMBIENT, diffuse);
}

void Material::loadTextures(GLTextureManagerBase *manager)
{
    if (!manager)
        return;
    Map *const maps[6] = {&map_diffuse,     &map_normal,   &map_relief,
                          &map_specularity, &map_specular, &map_self_illumination};
    // A slot with an empty path keeps the bitmap_id it had.
    for (Map *map : maps)
        if (!map->bitmap_path.isEmpty())
            map->bitmap_id = manager->loadTexture(map->bitmap_path, true, map == &map_normal);
    map_reflection.load();
}
