#pragma once
// Shader programs of the 3D view and the built-in interface they share.
// loadShaders builds one program from the ".geom", ".vert" and ".frag" files
// named after it in a folder (the library's own sources are in
// "://shaders"); sources of GLSL 150 and later get the stg_ prelude inserted
// after their #version line: the matrices, the light and material
// structures, the light array of stg_MaxLights, the vertex inputs and the
// fragment outputs. The setters fill that interface from scene objects.
//
// Threads: GUI thread with the view's context current. Uniform locations are
// looked up by name on every call; a name a program does not declare is
// ignored, a null or unlinked program makes every setter do nothing.

#include <glstage/glstage_export.h>

#include <QMatrix4x4>
#include <QOpenGLShader>
#include <QString>
#include <QVector>

class QOpenGLShaderProgram;
class Light;
class Material;
struct Map;

namespace StgShaders {
// The three text blocks of the prelude (the stage block for vertex and
// fragment sources only), as loadShaderFile inserts them.
GLSTAGE_EXPORT QString matrixBlock();
GLSTAGE_EXPORT QString structureBlock();
GLSTAGE_EXPORT QString stageBlock(QOpenGLShader::ShaderType type);
}  // namespace StgShaders

GLSTAGE_EXPORT QString loadShaderFile(QOpenGLShaderProgram *program, QOpenGLShader::ShaderType type,
                                      const QString &path);
GLSTAGE_EXPORT bool loadShaders(QOpenGLShaderProgram *program, const QString &name,
                                const QString &folder = QStringLiteral("://shaders"));

GLSTAGE_EXPORT void setUniformMatrices(QOpenGLShaderProgram *program, QMatrix4x4 projection,
                                       QMatrix4x4 modelview, QMatrix4x4 prevprojection = QMatrix4x4(),
                                       QMatrix4x4 prevmodelview = QMatrix4x4());
GLSTAGE_EXPORT void setUniformMap(QOpenGLShaderProgram *program, const QString &mapName, const Map &map,
                                  int unit, int defaultUnit);
GLSTAGE_EXPORT void setUniformMaterial(QOpenGLShaderProgram *program, const Material &material);
GLSTAGE_EXPORT void setUniformLight(QOpenGLShaderProgram *program, Light *light, const QString &uniformName,
                                    const QMatrix4x4 &matrix = QMatrix4x4(), int shadow = 0);
GLSTAGE_EXPORT void setUniformLights(QOpenGLShaderProgram *program, const QVector<Light *> &lights,
                                     const QMatrix4x4 &matrix = QMatrix4x4(), int shadowStart = 0);
