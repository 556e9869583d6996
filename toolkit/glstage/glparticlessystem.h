/*
 * Holds the settings of an emitter together with its living particles and the arrays last built
 * for drawing. Lifetime, speed, decay, size, growth and texture window are copied into a particle
 * at birth, so changing those settings affects later births only. Forces, tick, fade time, the
 * horizontal quad switch and the material are read at every update or draw and so act on living
 * particles too. Time is counted in updates, not measured from a clock.
 */
#pragma once
// A particle emitter: particles are born, moved and removed at every update
// (a fixed step of 0.025 s, so the simulation runs at real speed at 40
// renders a second) and drawn as camera-facing textured quads, farthest
// first, fading out at the end of their life. Random numbers come from the
// process's unseeded rand, so runs repeat.
//
// Threads: GUI thread, inside the renderer's traversal; draw needs the
// view's context current and a view (without one it draws nothing).

#include <glstage/globjectbase.h>

#include <QObject>
#include <QOpenGLFunctions>
#include <QRectF>
#include <QSizeF>

// Settings are reachable as Qt properties or through the setters, which store values without range
// checks. The public fields below have no property and are set directly.
class GLSTAGE_EXPORT GLParticlesSystem : public QObject, public GLObjectBase, protected QOpenGLFunctions
{
    Q_OBJECT
    Q_PROPERTY(float birthRate READ birthRate WRITE setBirthRate)
    Q_PROPERTY(float lifeDuration READ lifeDuration WRITE setLifeDuration)
    Q_PROPERTY(float size READ size WRITE setSize)
    Q_PROPERTY(float enlargeSpeed READ enlargeSpeed WRITE setEnlargeSpeed)
    Q_PROPERTY(float initialAngle READ initialAngle WRITE setInitialAngle)
    Q_PROPERTY(float initialSpeed READ initialSpeed WRITE setInitialSpeed)
    Q_PROPERTY(float speedDecay READ speedDecay WRITE setSpeedDecay)
    Q_PROPERTY(float baseAngle READ baseAngle WRITE setBaseAngle)
    Q_PROPERTY(QVector3D speedDirection READ speedDirection WRITE setSpeedDirection)
    Q_PROPERTY(QVector3D emitterPosition READ emitterPosition WRITE setEmitterPosition)
    Q_PROPERTY(QVector3D emitterDirection READ emitterDirection WRITE setEmitterDirection)
    Q_PROPERTY(float lifeDurationJitter READ lifeDurationJitter WRITE setLifeDurationJitter)
    Q_PROPERTY(float speedJitter READ speedJitter WRITE setSpeedJitter)
    Q_PROPERTY(float speedDirectionJitter READ speedDirectionJitter WRITE setSpeedDirectionJitter)
    Q_PROPERTY(float sizeJitter READ sizeJitter WRITE setSizeJitter)
    Q_PROPERTY(float enlargeSpeedJitter READ enlargeSpeedJitter WRITE setEnlargeSpeedJitter)
    Q_PROPERTY(float angleJitter READ angleJitter WRITE setAngleJitter)
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(bool birthEnabled READ isBirthEnabled WRITE setBirthEnabled)
    Q_PROPERTY(float fadeTime READ fadeTime WRITE setFadeTime)

public:
    // State of one living particle. Everything but pos, speed, size, age and distance stays as it
    // was set at birth.
    struct Particle
    {
        Particle() = default;
        explicit Particle(float lifetime_)
            : lifetime(lifetime_)
        {}
        // Sorting puts the farthest first.
        bool operator<(const Particle &other) const { return distance > other.distance; }
        QVector3D pos;
        // Depth along the camera's line of sight, refreshed by each draw that gets as far as
        // sorting; stale in between.
        float distance = 0.f;
        QVector3D speed;
        QRectF tex = QRectF(0, 0, 1, 1);
        // The speed is divided by this at each update. update stores 1 + speedDecay, so 1 means no
        // slowing and 1.25 leaves 80 percent.
        float decay = 0.f;
        // Half the edge of the drawn quad.
        float size = 1.f;
        float angle = 0.f;
        // Growth per update, not per second: a rate of 2 with a tick of 0.025 is stored as 0.05.
        float enlarge = 0.f;
        float lifetime = 0.f;
        float age = 0.f;
    };

    explicit GLParticlesSystem(const QVector3D &emitterPosition = QVector3D());

    // Both bases have named properties: Qt's (by C string) and the scene
    // object's (by QString).
    using GLObjectBase::property;
    using GLObjectBase::setProperty;
    using QObject::property;
    using QObject::setProperty;

    void update() override;
    // Both arguments are ignored: the quads go out through client arrays in the same way for every
    // caller.
    void draw(QOpenGLShaderProgram *program = nullptr, bool simplest = false) override;

    float birthRate() const { return birthRate_; }
    // Converts to births per update: 10 a second at 40 ticks gives 0.25. Changing ticks_per_second
    // afterwards does not redo this division, so set the rate again.
    void setBirthRate(float v)
    {
        birthRate_ = v;
        births_per_tick = v / ticks_per_second;
    }
    float lifeDuration() const { return lifeDuration_; }
    void setLifeDuration(float v) { lifeDuration_ = v; }
    float size() const { return size_; }
    void setSize(float v) { size_ = v; }
    float enlargeSpeed() const { return enlargeSpeed_; }
    void setEnlargeSpeed(float v) { enlargeSpeed_ = v; }
    float initialAngle() const { return initialAngle_; }
    void setInitialAngle(float v) { initialAngle_ = v; }
    float initialSpeed() const { return initialSpeed_; }
    void setInitialSpeed(float v) { initialSpeed_ = v; }
    float speedDecay() const { return speedDecay_; }
    void setSpeedDecay(float v) { speedDecay_ = v; }
    float baseAngle() const { return baseAngle_; }
    void setBaseAngle(float v) { baseAngle_ = v; }
    QVector3D speedDirection() const { return speedDirection_; }
    void setSpeedDirection(const QVector3D &v) { speedDirection_ = v; }
    QVector3D emitterPosition() const { return emitterPosition_; }
    void setEmitterPosition(const QVector3D &v) { emitterPosition_ = v; }
    QVector3D emitterDirection() const { return emitterDirection_; }
    // Stored with length 1 so that initialSpeed alone decides how fast particles start. A zero
    // vector stays zero.
    void setEmitterDirection(const QVector3D &v) { emitterDirection_ = v.normalized(); }
    float lifeDurationJitter() const { return lifeDurationJitter_; }
    void setLifeDurationJitter(float v) { lifeDurationJitter_ = v; }
    float speedJitter() const { return speedJitter_; }
    void setSpeedJitter(float v) { speedJitter_ = v; }
    float speedDirectionJitter() const { return speedDirectionJitter_; }
    void setSpeedDirectionJitter(float v) { speedDirectionJitter_ = v; }
    float sizeJitter() const { return sizeJitter_; }
    void setSizeJitter(float v) { sizeJitter_ = v; }
    float enlargeSpeedJitter() const { return enlargeSpeedJitter_; }
    void setEnlargeSpeedJitter(float v) { enlargeSpeedJitter_ = v; }
    float angleJitter() const { return angleJitter_; }
    void setAngleJitter(float v) { angleJitter_ = v; }
    bool isActive() const { return active_; }
    void setActive(bool v) { active_ = v; }
    bool isBirthEnabled() const { return birthEnabled_; }
    void setBirthEnabled(bool v) { birthEnabled_ = v; }
    float fadeTime() const { return fadeTime_; }
    void setFadeTime(float v) { fadeTime_ = v; }

    QRectF tex_rect = QRectF(0, 0, 1, 1);
    // Fraction of tex_rect shown by one particle. Unless both values are positive the whole
    // rectangle is used.
    QSizeF tex_scale = QSizeF(-1, -1);
    // Read for emitter type 2 only: x, y, z is the low corner, with length along x, width along y
    // and height along z.
    Box3D emitter_box;
    // 1 throws particles in random directions from the emitter position; 2 starts them anywhere in
    // emitter_box along the emitter direction; other values start them at the emitter position
    // along that direction.
    int emitter_type = 0;
    // Each entry is a change of speed per update, the same for every particle.
    QVector<QVector3D> forces;
    QVector<Particle> particles;
    float ticks_per_second = 40.f;
    float births_per_tick = 0.25f;
    // Starting below zero delays the first birth: at 0.25 per update it reaches 1 on the eighth
    // update, then again every fourth.
    float birth_accumulator = -1.f;
    // Seconds per update. It is separate from ticks_per_second, so a change to one needs the
    // matching change to the other (1 / 40 = 0.025).
    float tick = 0.025f;
    bool horizontal_quad = false;
    // Parallel arrays with 3, 2 and 4 floats per vertex; all three must describe the same number
    // of vertices.
    QVector<float> vertices, texcoords, colors;

private:
    float birthRate_ = 10.f;
    float lifeDuration_ = 2.f;
    float size_ = 1.f;
    float enlargeSpeed_ = 0.f;
    float initialAngle_ = 0.f;
    float initialSpeed_ = 1.f;
    float speedDecay_ = 0.f;
    float baseAngle_ = 0.f;
    QVector3D speedDirection_ = QVector3D(0, 0, 1);
    QVector3D emitterPosition_;
    QVector3D emitterDirection_ = QVector3D(0, 0, 1);
    // Plus or minus seconds around lifeDuration.
    float lifeDurationJitter_ = 0.f;
    // Relative, unlike the lifetime and size jitters: 0.2 scales the initial speed by 0.8 to 1.2.
    float speedJitter_ = 0.f;
    float speedDirectionJitter_ = 0.f;
    float sizeJitter_ = 0.f;
    float enlargeSpeedJitter_ = 0.f;
    float angleJitter_ = 0.f;
    bool active_ = true;
    bool birthEnabled_ = true;
    float fadeTime_ = 0.5f;
};
