#pragma once
// A node of the 3D scene: a name, a local transform (position, rotation in
// degrees and scale, or a raw matrix), a material, a vertex buffer, render
// flags, named properties and the ordered children it owns. Lights, cameras,
// the built-in primitives and particle systems derive from it; importers
// build trees of plain objects; a view (GLStage) holds one root to which
// everything shown is attached.
//
// Threads: GUI thread only, with the view's context current for init,
// loadTextures and draw; nothing is locked. Ownership: an object owns its
// children (destroying it destroys them) and is owned by its parent; the
// view pointer is not owned. World matrices are kept up to date from the
// parent's by buildTransform.

#include <glstage/glstage_export.h>
#include <glstage/glutils.h>
#include <glstage/glvbo.h>
#include <glstage/material.h>

#include <QList>
#include <QMap>
#include <QMatrix4x4>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector3D>
#include <QVector>

class GLStage;
class QOpenGLShaderProgram;

class GLSTAGE_EXPORT GLObjectBase
{
public:
    enum ObjectType { TypeObject = 0, TypeLight = 1, TypeCamera = 2 };

    GLObjectBase();
    virtual ~GLObjectBase();
    GLObjectBase(const GLObjectBase &) = delete;
    GLObjectBase &operator=(const GLObjectBase &) = delete;

    // A copy named after this one with "_copy"; the caller owns it.
    virtual GLObjectBase *clone(bool withChildren = true);
    virtual void init();
    virtual void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false);
    virtual void update() {}
    virtual void localTransform(QMatrix4x4 &m);

    // Tree. Adding an object moves it here from a previous parent; adding
    // this object itself or one of its ancestors is refused.
    void addChild(GLObjectBase *o);
    void removeChild(GLObjectBase *o);
    void removeChild(int index);
    void clearChildren(bool deleteThem = false);
    GLObjectBase *child(int index);
    const GLObjectBase *child(int index) const;
    GLObjectBase *child(const QString &name);
    const GLObjectBase *child(const QString &name) const;
    // Direct children, or all descendants in depth-first pre-order.
    QList<GLObjectBase *> children(bool all = false) const;
    int childCount() const { return m_children.size(); }
    void addChildren(QList<GLObjectBase *> &list, GLObjectBase *where) const;
    void setView(GLStage *v);

    // Transform. Z angles fold into [-360, 360]; X and Y accumulate.
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);
    void setRotationX(float a);
    void setRotationY(float a);
    void setRotationZ(float a);
    void setRotation(const QVector3D &angles);
    void resetRotation() { setRotation(QVector3D()); }
    void setTransform(const QMatrix4x4 &m);
    void buildTransform();
    QMatrix4x4 worldMatrix(QMatrix4x4 parentMatrix) const;

    // Properties, ordered by name.
    QVariant property(const QString &name, bool *exists = nullptr) const;
    void setProperty(const QString &name, const QVariant &value) { properties[name] = value; }
    bool hasProperty(const QString &name) const { return properties.contains(name); }
    void removeProperty(const QString &name) { properties.remove(name); }

    void setMaterial(const Material &m, bool toChildren = false);
    void loadTextures(bool withChildren = false);
    void initInternal();
    void checkPass();
    void calculateBoundingBox();

    void select();
    // Draws the visible subtree for id picking: each visible object gets the
    // next id of the counter (pre-order) and is stored in the map under it.
    void render(int *idCounter, QMap<int, GLObjectBase *> &ids, int pass);

    QVector<Vector3d> points, uv_points;
    QVector<Vector3i> faces, uv_faces, normal_faces;
    QVector<Vector3d> normals;
    int pass = 0;
    bool is_init = false;
    bool is_tex_loaded = false;
    bool accept_light = true;
    bool accept_fog = true;
    bool visible = true;
    bool cast_shadow = true;
    bool receive_shadow = true;
    bool selectable = true;
    bool selected = false;
    bool raw_matrix = false;
    float line_width = -1.f;
    int type = TypeObject;
    GLenum primitive = GL_TRIANGLES;
    GLenum render_mode = 0;
    Material material;
    Box3D bound;
    QVector3D position;
    QVector3D rotation;
    QVector3D scale = QVector3D(1, 1, 1);
    QMatrix4x4 world_matrix;
    QMatrix4x4 raw_transform;
    QString name;
    GLVBO vbo{GL_DYNAMIC_DRAW};
    QMap<QString, QVariant> properties;
    GLObjectBase *parent = nullptr;  // not owned
    GLStage *view = nullptr;         // not owned

protected:
    // Copies what every clone carries (fields, arrays, properties; not the
    // GL buffer nor the tree links). A plain copy leaves the shadow,
    // selection and drawing flags at their defaults; lights and cameras copy
    // them too (withFlags).
    void copyInto(GLObjectBase *copy, bool withFlags = false) const;
    // The clones of this object's children, added to the copy.
    void cloneChildrenInto(GLObjectBase *copy) const;
    // The subclass replaces localTransform: buildTransform then calls it.
    bool custom_local_transform = false;

private:
    // The scene-file reader attaches children as they are read, without
    // binding or rebuilding anything.
    friend struct StgReader;
    void translatedLocal(QMatrix4x4 &m);
    void foldZ();
    bool isAncestorOf(const GLObjectBase *o) const;

    QList<GLObjectBase *> m_children;
};
Q_DECLARE_METATYPE(GLObjectBase *)
