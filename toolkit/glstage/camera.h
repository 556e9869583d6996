#pragma once
// The scene object a view looks from: a position, an aim point, the azimuth
// (rotation.z) and elevation (rotation.y: 180 up, 270 level, 360 down), a
// field of view and near and far distances. apply sets the fixed-function
// projection and model-view of a frame; the navigation operations turn,
// orbit, move and fly it.
//
// Threads: GUI thread; apply needs the view's context current.

#include <glstage/globjectbase.h>

class GLSTAGE_EXPORT Camera : public GLObjectBase
{
public:
    Camera();

    GLObjectBase *clone(bool withChildren = true) override;

    void anglesFromPoints();
    void panZ(float a) { rotateZ(a); }
    void rotateZ(float a);
    void setAngleZ(float a);
    void panXY(float a) { rotateXY(a); }
    void rotateXY(float a);
    void setAngleXY(float a);
    void orbitZ(float a);
    void orbitXY(float a);
    void moveForward(float distance, bool withZ = true);
    void moveLeft(float distance, bool withZ = true);
    void moveUp(float distance, bool vertical = false);
    void flyCloser(float k);
    void flyFarer(float k);
    void flyToDistance(float distance);
    void apply(float aspect);
    QMatrix4x4 offsetMatrix() const;
    void assign(const Camera &other);

    // The unit viewing direction for the current angles.
    QVector3D viewDirection() const;

    QVector3D aim;
    QVector3D offset;
    float fov = 60.f;
    float depth_start = 0.1f;
    float depth_end = 1000.f;
    float angle_limit_lower_xy = 0.f;
    float angle_limit_upper_xy = 360.f;
    bool mirror_x = false;
    bool mirror_y = false;

private:
    float clampXY(float a) const;
};
