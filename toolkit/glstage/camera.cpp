/*
 * Keeps a camera as a position, an aim point and angles in degrees, and turns them into OpenGL
 * matrices. Turning holds the position and moves the aim, orbiting and zooming hold the aim and
 * move the position, and the move methods shift both; each of these ends with buildTransform. The
 * points and angles have to agree, because many methods rebuild one point from the other along
 * viewDirection. With a parent, apply must run before offsetMatrix, which uses the offset it
 * stores.
 */
#include "camera.h"

#include <QVector2D>

#include <GL/gl.h>

#include <cmath>

namespace {
constexpr float DegToRad = 0.017453292f;
constexpr float RadToDeg = 57.2957763671875f;
}  // namespace

Camera::Camera()
{
    type = TypeCamera;
    // A tilt of 270 with heading 0 is a level view along +Y.
    rotation.setY(270.f);
}

GLObjectBase *Camera::clone(bool withChildren)
{
    auto *copy = new Camera();
    copyInto(copy, true);
    // The camera's own fields are copied one by one, so a new field needs a line here and, if it
    // is a setting, in assign.
    copy->aim = aim;
    copy->offset = offset;
    copy->fov = fov;
    copy->depth_start = depth_start;
    copy->depth_end = depth_end;
    copy->angle_limit_lower_xy = angle_limit_lower_xy;
    copy->angle_limit_upper_xy = angle_limit_upper_xy;
    copy->mirror_x = mirror_x;
    copy->mirror_y = mirror_y;
    if (withChildren)
        cloneChildrenInto(copy);
    return copy;
}

float Camera::clampXY(float a) const
{
    if (a > angle_limit_upper_xy)
        return angle_limit_upper_xy;
    if (a < angle_limit_lower_xy)
        return angle_limit_lower_xy;
    return a;
}

// Unit vector from tilt and heading: tilt 180 looks along +Z, 270 is level and 360 looks along -Z.
// At tilt 270, heading 0 gives +Y and heading 90 gives +X.
QVector3D Camera::viewDirection() const
{
    const float y = rotation.y() * DegToRad;
    const float z = rotation.z() * DegToRad;
    return QVector3D(-std::sin(y) * std::sin(z), -std::sin(y) * std::cos(z), -std::cos(y));
}

void Camera::anglesFromPoints()
{
    const QVector3D d = aim - position;
    // x comes first in atan2 because headings count from +Y towards +X: a difference of (1, 0, 0)
    // gives 90.
    rotation.setZ(std::atan2(d.x(), d.y()) * RadToDeg);
    const float a = std::atan2(QVector2D(d.x(), d.y()).length(), d.z()) * RadToDeg;
    rotation.setY(clampXY(a) + 180.f);
}

void Camera::rotateZ(float a)
{
    setAngleZ(rotation.z() + a);
}

void Camera::setAngleZ(float a)
{
    // The horizontal distance is kept and the aim's height stays. From position (0, 0) with the
    // aim at (0, 10), heading 90 puts the aim at (10, 0).
    const float r = QVector2D(aim.x() - position.x(), aim.y() - position.y()).length();
    rotation.setZ(a);
    const float z = a * DegToRad;
    aim.setX(position.x() + r * std::sin(z));
    aim.setY(position.y() + r * std::cos(z));
    buildTransform();
}

void Camera::rotateXY(float a)
{
    // The length is taken before the aim changes, and the angle is set before viewDirection reads
    // it.
    const float l = (aim - position).length();
    rotation.setY(clampXY(rotation.y() + a));
    aim = position + l * viewDirection();
    buildTransform();
}

void Camera::setAngleXY(float a)
{
    const float l = (aim - position).length();
    // Stored as given, without the limits that rotateXY applies.
    rotation.setY(a);
    aim = position + l * viewDirection();
    buildTransform();
}

void Camera::orbitZ(float a)
{
    const float r = QVector2D(aim.x() - position.x(), aim.y() - position.y()).length();
    rotation.setZ(rotation.z() + a);
    const float z = rotation.z() * DegToRad;
    // With the aim at the origin and a radius of 10, heading 90 places the camera at (-10, 0),
    // looking along +X.
    position.setX(aim.x() - r * std::sin(z));
    position.setY(aim.y() - r * std::cos(z));
    buildTransform();
}

void Camera::orbitXY(float a)
{
    const float l = (aim - position).length();
    rotation.setY(clampXY(rotation.y() + a));
    position = aim - l * viewDirection();
    buildTransform();
}

void Camera::moveForward(float distance, bool withZ)
{
    const float y = rotation.y() * DegToRad;
    const float z = rotation.z() * DegToRad;
    // Normalizing before scaling keeps the step length independent of the tilt, also when withZ is
    // false and the step is flat.
    const QVector3D v =
        QVector3D(-std::sin(y) * std::sin(z), -std::sin(y) * std::cos(z), withZ ? -std::cos(y) : 0.f)
            .normalized()
        * distance;
    position += v;
    aim += v;
    buildTransform();
}

void Camera::moveLeft(float distance, bool withZ)
{
    const float y = rotation.y() * DegToRad;
    // Left is the heading less 90 degrees: facing +Y, the step goes towards -X.
    const float w = (rotation.z() - 90.f) * DegToRad;
    const QVector3D v = QVector3D(-std::sin(y) * std::sin(w), -std::sin(y) * std::cos(w),
                                  withZ ? -std::sin(rotation.x() * DegToRad) : 0.f)
                            .normalized()
                        * distance;
    position += v;
    aim += v;
    buildTransform();
}

void Camera::moveUp(float distance, bool vertical)
{
    const float y = rotation.y() * DegToRad;
    const float z = rotation.z() * DegToRad;
    // Either straight along the Z axis or along the view's own up direction, which is
    // perpendicular to viewDirection; looking straight down at heading 0 it is +Y.
    const QVector3D v =
        vertical ? QVector3D(0, 0, distance)
                 : QVector3D(std::sin(z) * std::cos(y), std::cos(y) * std::cos(z), -std::sin(y)).normalized()
                       * distance;
    position += v;
    aim += v;
    buildTransform();
}

void Camera::flyCloser(float k)
{
    const float l = (aim - position).length();
    // Dividing here and multiplying in flyFarer makes equal factors cancel: with k = 0.2, a
    // distance of 12 becomes 10, then 12 again. k must stay above -1.
    position = aim - (l / (1.f + k)) * viewDirection();
    buildTransform();
}

void Camera::flyFarer(float k)
{
    const float l = (aim - position).length();
    position = aim - (l * (1.f + k)) * viewDirection();
    buildTransform();
}

void Camera::flyToDistance(float distance)
{
    position = aim - distance * viewDirection();
    buildTransform();
}

void Camera::apply(float aspect)
{
    glMatrixMode(GL_PROJECTION);
    setGLMatrix(glMatrixPerspective(fov, aspect, depth_start, depth_end));
    glMatrixMode(GL_MODELVIEW);
    QMatrix4x4 v;
    // Calls on v apply to a point in reverse order: heading, roll, tilt, then the push back by the
    // viewing distance.
    v.translate(0, 0, -(aim - position).length());
    v.rotate(rotation.y(), 1, 0, 0);
    v.rotate(rotation.x(), 0, 1, 0);
    v.rotate(rotation.z(), 0, 0, 1);
    if (parent) {
        // The parent's translation is saved in offset and removed from the matrix, so that only
        // its remaining transform and the aim are inverted here.
        QMatrix4x4 w = parent->world_matrix;
        offset = w.column(3).toVector3D();
        w.setColumn(3, QVector4D(0, 0, 0, 1));
        w.translate(aim);
        v = v * w.inverted();
    }
    setGLMatrix(v);
}

QMatrix4x4 Camera::offsetMatrix() const
{
    QMatrix4x4 m;
    // Without a parent the view from apply lacks the shift to the aim, so it is supplied here;
    // with one, the aim is already included and the parent's translation is missing.
    m.translate(parent ? -offset : -aim);
    return m;
}

void Camera::assign(const Camera &other)
{
    position = other.position;
    aim = other.aim;
    fov = other.fov;
    angle_limit_lower_xy = other.angle_limit_lower_xy;
    angle_limit_upper_xy = other.angle_limit_upper_xy;
    rotation = other.rotation;
    mirror_x = other.mirror_x;
    mirror_y = other.mirror_y;
    depth_start = other.depth_start;
    depth_end = other.depth_end;
    // Rebuilt last, once all values are in place; offset is not taken over, as apply refreshes it
    // when there is a parent.
    buildTransform();
}
