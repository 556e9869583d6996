/*
 * Keeps a scene tree consistent: the links between parent and child, the view pointers, the world
 * matrices and the bounds. addChild and removeChild relink an object, rebuild its matrices and
 * have the view collect its lights again. buildTransform carries a changed position, rotation or
 * scale down the subtree, so code that writes those fields directly calls it afterwards.
 * initInternal prepares buffers and textures of a subtree, and render walks its visible objects.
 */
#include "globjectbase.h"

#include "glstage.h"

#include <QDebug>

#include <GL/gl.h>

GLObjectBase::GLObjectBase() = default;

GLObjectBase::~GLObjectBase()
{
    if (parent)
        parent->m_children.removeAll(this);
    if (view)
        view->objectDeleted(this);
    // The list is emptied and each child's parent cleared first, so a child's destructor does not
    // reach back into this half-destroyed object.
    const QList<GLObjectBase *> kids = m_children;
    m_children.clear();
    for (GLObjectBase *c : kids) {
        c->parent = nullptr;
        delete c;
    }
}

// is_init, is_tex_loaded, selected, parent and view are not copied: the copy starts unattached and
// needs init of its own before it is drawn.
void GLObjectBase::copyInto(GLObjectBase *copy, bool withFlags) const
{
    if (withFlags) {
        copy->cast_shadow = cast_shadow;
        copy->receive_shadow = receive_shadow;
        copy->selectable = selectable;
        copy->line_width = line_width;
        copy->primitive = primitive;
        copy->render_mode = render_mode;
    }
    copy->pass = pass;
    copy->accept_light = accept_light;
    copy->accept_fog = accept_fog;
    copy->visible = visible;
    copy->type = type;
    copy->raw_matrix = raw_matrix;
    copy->raw_transform = raw_transform;
    copy->position = position;
    copy->rotation = rotation;
    copy->scale = scale;
    copy->world_matrix = world_matrix;
    copy->bound = bound;
    copy->material = material;
    copy->points = points;
    copy->uv_points = uv_points;
    copy->faces = faces;
    copy->uv_faces = uv_faces;
    copy->normal_faces = normal_faces;
    copy->normals = normals;
    copy->vbo.vertices = vbo.vertices;
    copy->vbo.normals = vbo.normals;
    copy->vbo.texcoords = vbo.texcoords;
    copy->vbo.colors = vbo.colors;
    copy->properties = properties;
    copy->name = name + QStringLiteral("_copy");
}

void GLObjectBase::cloneChildrenInto(GLObjectBase *copy) const
{
    for (GLObjectBase *c : m_children)
        copy->addChild(c->clone(true));
}

GLObjectBase *GLObjectBase::clone(bool withChildren)
{
    auto *copy = new GLObjectBase();
    copyInto(copy);
    if (withChildren)
        cloneChildrenInto(copy);
    return copy;
}

void GLObjectBase::init()
{
    calculateBoundingBox();
    vbo.init();
    vbo.rebuffer(false);
    is_init = true;
}

void GLObjectBase::draw(QOpenGLShaderProgram *program, bool simplest)
{
    vbo.draw(primitive, program, simplest);
}

// The matrix is T * Rz * Ry * Rx * S, so a point is scaled first and moved last. With scale (2, 1,
// 1), rotation.z 90 and position (5, 0, 0), the point (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0),
// then (5, 2, 0).
void GLObjectBase::translatedLocal(QMatrix4x4 &m)
{
    m.translate(position);
    m.rotate(rotation.z(), 0, 0, 1);
    m.rotate(rotation.y(), 0, 1, 0);
    m.rotate(rotation.x(), 1, 0, 0);
    m.scale(scale);
}

void GLObjectBase::localTransform(QMatrix4x4 &m)
{
    translatedLocal(m);
}

bool GLObjectBase::isAncestorOf(const GLObjectBase *o) const
{
    for (const GLObjectBase *p = o ? o->parent : nullptr; p; p = p->parent)
        if (p == this)
            return true;
    return false;
}

void GLObjectBase::addChild(GLObjectBase *o)
{
    if (!o || o == this)
        return;
    // An ancestor under its own descendant would close a cycle that every
    // walk of the tree then runs round for ever.
    if (o->isAncestorOf(this)) {
        qDebug() << "[GLObjectBase::addChild] refused: " << o->name << "is an ancestor of" << name;
        return;
    }
    // An object already under this parent is taken out and appended again, which moves it to the
    // end of the order.
    if (o->parent)
        o->parent->m_children.removeAll(o);
    m_children.append(o);
    o->parent = this;
    o->setView(view);
    o->buildTransform();
    if (view) {
        // Lights are collected before the signals go out, so a slot finds them current.
        // Descendants are announced before o itself.
        view->collectLights();
        QList<GLObjectBase *> added = o->children(true);
        added.append(o);
        for (GLObjectBase *a : qAsConst(added))
            emit view->objectAdded(a);
    }
}

// The removed object is not deleted: it becomes a root whose world matrix is its local one, and
// the caller now owns it.
void GLObjectBase::removeChild(GLObjectBase *o)
{
    if (!o || o == this || !m_children.contains(o))
        return;
    m_children.removeAll(o);
    o->parent = nullptr;
    o->buildTransform();
    if (view)
        view->collectLights();
}

void GLObjectBase::removeChild(int index)
{
    if (index < 0 || index >= m_children.size())
        return;
    removeChild(m_children.at(index));
}

// Takes the whole subtree apart, not just the first level: without deleteThem each descendant ends
// up a separate root for the caller to keep. As the view pointer is cleared first, nested calls
// skip collectLights, which runs once at the end, and deleted objects do not call objectDeleted.
void GLObjectBase::clearChildren(bool deleteThem)
{
    const QList<GLObjectBase *> kids = m_children;
    for (GLObjectBase *c : kids) {
        c->parent = nullptr;
        c->view = nullptr;
        c->clearChildren(deleteThem);
        if (deleteThem)
            delete c;
        else
            c->buildTransform();
    }
    m_children.clear();
    if (view)
        view->collectLights();
}

GLObjectBase *GLObjectBase::child(int index)
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

const GLObjectBase *GLObjectBase::child(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

GLObjectBase *GLObjectBase::child(const QString &n)
{
    for (GLObjectBase *c : qAsConst(m_children))
        if (c->name == n)
            return c;
    return nullptr;
}

const GLObjectBase *GLObjectBase::child(const QString &n) const
{
    for (const GLObjectBase *c : m_children)
        if (c->name == n)
            return c;
    return nullptr;
}

QList<GLObjectBase *> GLObjectBase::children(bool all) const
{
    if (!all)
        return m_children;
    QList<GLObjectBase *> list;
    addChildren(list, const_cast<GLObjectBase *>(this));
    return list;
}

// For a child B that holds C, followed by its sibling D, the list grows by B, C, D; where itself
// is left out.
void GLObjectBase::addChildren(QList<GLObjectBase *> &list, GLObjectBase *where) const
{
    if (!where)
        return;
    for (GLObjectBase *c : qAsConst(where->m_children)) {
        list.append(c);
        addChildren(list, c);
    }
}

void GLObjectBase::setView(GLStage *v)
{
    view = v;
    for (GLObjectBase *c : qAsConst(m_children))
        c->setView(v);
}

// The comparisons are strict, so 360 and -360 stay as they are; 725 becomes 5 and -400 becomes
// -40.
void GLObjectBase::foldZ()
{
    float z = rotation.z();
    while (z < -360.f)
        z += 360.f;
    while (z > 360.f)
        z -= 360.f;
    rotation.setZ(z);
}

// Turning by an angle ends raw matrix mode: the stored rotation and scale take over and
// raw_transform is no longer read. The other rotation methods do the same.
void GLObjectBase::rotateX(float a)
{
    rotation.setX(rotation.x() + a);
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::rotateY(float a)
{
    rotation.setY(rotation.y() + a);
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::rotateZ(float a)
{
    rotation.setZ(rotation.z() + a);
    foldZ();
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::setRotationX(float a)
{
    rotation.setX(a);
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::setRotationY(float a)
{
    rotation.setY(a);
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::setRotationZ(float a)
{
    rotation.setZ(a);
    foldZ();
    raw_matrix = false;
    buildTransform();
}

void GLObjectBase::setRotation(const QVector3D &angles)
{
    rotation = angles;
    raw_matrix = false;
    buildTransform();
}

// The translation is split off into position and column 3 is reset, so buildTransform applies it
// once and position can still move the object. A column 3 of (4, 5, 6, 1) gives position (4, 5,
// 6).
void GLObjectBase::setTransform(const QMatrix4x4 &m)
{
    raw_matrix = true;
    raw_transform = m;
    position = m.column(3).toVector3D();
    raw_transform.setColumn(3, QVector4D(0, 0, 0, 1));
    buildTransform();
}

// A raw matrix takes precedence over a custom local transform. world_matrix is stored before the
// children are visited because each of them starts from it.
void GLObjectBase::buildTransform()
{
    QMatrix4x4 m;
    if (parent)
        m = parent->world_matrix;
    if (raw_matrix) {
        m.translate(position);
        m *= raw_transform;
    } else if (custom_local_transform) {
        localTransform(m);
    } else {
        translatedLocal(m);
    }
    world_matrix = m;
    const QList<GLObjectBase *> kids = m_children;
    for (GLObjectBase *c : kids)
        c->buildTransform();
}

QMatrix4x4 GLObjectBase::worldMatrix(QMatrix4x4 parentMatrix) const
{
    QMatrix4x4 local;
    local.translate(position);
    if (raw_matrix) {
        local *= raw_transform;
    } else {
        if (rotation.z() != 0.f)
            local.rotate(rotation.z(), 0, 0, 1);
        if (rotation.y() != 0.f)
            local.rotate(rotation.y(), 0, 1, 0);
        if (rotation.x() != 0.f)
            local.rotate(rotation.x(), 1, 0, 0);
        local.scale(scale);
    }
    return parentMatrix * local;
}

QVariant GLObjectBase::property(const QString &n, bool *exists) const
{
    const auto it = properties.constFind(n);
    if (exists)
        *exists = it != properties.constEnd();
    return it != properties.constEnd() ? it.value() : QVariant();
}

void GLObjectBase::setMaterial(const Material &m, bool toChildren)
{
    material = m;
    if (toChildren)
        for (GLObjectBase *c : qAsConst(m_children))
            c->setMaterial(m, true);
    checkPass();
    is_tex_loaded = false;
}

void GLObjectBase::loadTextures(bool withChildren)
{
    if (view)
        material.loadTextures(view->textureManager());
    if (withChildren)
        for (GLObjectBase *c : qAsConst(m_children))
            c->loadTextures(false);
    is_tex_loaded = true;
    checkPass();
}

void GLObjectBase::initInternal()
{
    init();
    loadTextures(false);
    const QList<GLObjectBase *> kids = m_children;
    for (GLObjectBase *c : kids)
        c->initInternal();
}

// Opacity times diffuse alpha decides: transparency 0 with alpha 1 gives 1 and pass 0,
// transparency 0.25 gives 0.75 and pass 1. It has to run again after a direct edit of the
// material.
void GLObjectBase::checkPass()
{
    const float a = float(material.color_diffuse.alphaF());
    pass = (1.f - material.transparency) * a < 1.f ? 1 : 0;
}

// The corners are taken to world space and boxed again, so a turned object can get a box larger
// than itself. world_matrix has to be current, and as buildTransform leaves bound alone, a later
// move needs a new call.
void GLObjectBase::calculateBoundingBox()
{
    QVector<QVector3D> corners = vbo.boundingBox().corners();
    for (QVector3D &c : corners)
        c = (world_matrix * QVector4D(c, 1.f)).toVector3D();
    bound = Box3D(corners);
    for (GLObjectBase *c : qAsConst(m_children)) {
        c->calculateBoundingBox();
        bound |= c->bound;
    }
}

void GLObjectBase::select()
{
    selected = true;
    if (view)
        view->selectObject(this);
}

// The counter is raised before use: starting from 0, this object gets 1 and its first visible
// child 2. A hidden object takes no id and hides its subtree; a null counter draws without ids.
void GLObjectBase::render(int *idCounter, QMap<int, GLObjectBase *> &ids, int pass_)
{
    if (!visible)
        return;
    material.apply(nullptr);
    if (idCounter) {
        ++*idCounter;
        ids.insert(*idCounter, this);
    }
    draw(nullptr, false);
    const QList<GLObjectBase *> kids = m_children;
    for (GLObjectBase *c : kids)
        c->render(idCounter, ids, pass_);
}
