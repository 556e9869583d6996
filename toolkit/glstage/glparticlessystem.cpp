/*
 * Steps and draws a cloud of textured quads. The update step turns a fractional birth count into
 * new particles, then ages, moves and drops those in the list, newborns included, so a particle
 * has already moved once when it first appears. Drawing sorts the same list by depth and rebuilds
 * the vertex, texture and colour arrays from scratch before handing them to OpenGL. Nothing in the
 * update depends on the list's order, so the sort can work in place.
 */
#include "glparticlessystem.h"

#include "camera.h"
#include "glstage.h"

#include <QLoggingCategory>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Every update of every emitter would log (40 a second each): the line is
// there for whoever turns the category on.
Q_LOGGING_CATEGORY(lcParticles, "glstage.particles", QtWarningMsg)

namespace {

// Divides by 2 to the power 31. Where RAND_MAX is 2147483647 the largest values round up in float,
// so 1 itself can occur.
float randomUnit()
{
    return float(rand()) * (1.f / 2147483648.f);
}

// Spreads between -x and x: with x = 0.5, a draw of 0.75 gives 0.25. A zero x still consumes one
// random number.
float jitter(float x)
{
    return (randomUnit() - 0.5f) * 2.f * x;
}

}  // namespace

GLParticlesSystem::GLParticlesSystem(const QVector3D &emitterPosition)
    : emitterPosition_(emitterPosition)
{
    // The renderer draws an object only in the pass of the same number, and pass 1 is the blended
    // one.
    pass = 1;
}

void GLParticlesSystem::update()
{
    // Inactive freezes everything, ageing included; with only births disabled, living particles
    // still run out their lives.
    if (!active_)
        return;
    if (birthEnabled_)
        birth_accumulator += births_per_tick;
    qCDebug(lcParticles) << "update" << particles.size();
    // Only whole births happen and the fraction is kept: 2.5 yields two particles and leaves 0.5.
    if (birth_accumulator >= 1.f) {
        const int n = int(std::floor(birth_accumulator));
        Particle p;
        p.pos = emitterPosition_;
        p.decay = 1.f + speedDecay_;
        for (int i = 0; i < n; ++i) {
            p.lifetime = lifeDuration_ + jitter(lifeDurationJitter_);
            if (emitter_type == 1) {
                p.speed =
                    QVector3D(randomUnit() * 2.f - 1.f, randomUnit() * 2.f - 1.f, randomUnit() * 2.f - 1.f)
                        .normalized()
                    * initialSpeed_ * (1.f + jitter(speedJitter_));
            } else {
                p.speed = emitterDirection_ * initialSpeed_ * (1.f + jitter(speedJitter_));
                p.speed += orthToVector(p.speed, speedDirectionJitter_);
            }
            // p is reused for the whole batch, so a box position is drawn per particle; other
            // types keep the emitter position set before the loop.
            if (emitter_type == 2)
                p.pos = QVector3D(emitter_box.x + randomUnit() * emitter_box.length,
                                  emitter_box.y + randomUnit() * emitter_box.width,
                                  emitter_box.z + randomUnit() * emitter_box.height);
            p.size = size_ + jitter(sizeJitter_);
            p.angle = initialAngle_ + jitter(angleJitter_);
            p.enlarge = (enlargeSpeed_ + jitter(enlargeSpeedJitter_)) * tick;
            QSizeF s = tex_rect.size();
            if (tex_scale.width() > 0 && tex_scale.height() > 0)
                s = QSizeF(s.width() * tex_scale.width(), s.height() * tex_scale.height());
            // The window slides at random within the slack: a rectangle 1 wide scaled by 0.5 gives
            // a window 0.5 wide starting between 0 and 0.5. Unscaled, the slack is 0.
            p.tex =
                QRectF(tex_rect.x() + randomUnit() * (tex_rect.width() - s.width()),
                       tex_rect.y() + randomUnit() * (tex_rect.height() - s.height()), s.width(), s.height());
            particles.append(p);
        }
        birth_accumulator -= float(n);
    }
    // i advances only when the particle stays, because remove shifts the next one into slot i.
    for (int i = 0; i < particles.size();) {
        Particle &p = particles[i];
        // Forces are added whole, not times tick: without decay, -0.1 on z becomes -4 after 40
        // updates.
        for (const QVector3D &f : qAsConst(forces))
            p.speed += f;
        p.age += tick;
        if (p.age > p.lifetime) {
            particles.remove(i);
            continue;
        }
        p.pos += tick * p.speed;
        p.speed /= p.decay;
        p.size += p.enlarge;
        ++i;
    }
}

void GLParticlesSystem::draw(QOpenGLShaderProgram *, bool)
{
    if (particles.isEmpty() || !view)
        return;
    pass = 1;
    const Camera *camera = view->camera();
    const QVector3D c = camera->position;
    const QVector3D d = (camera->aim - c).normalized();
    const float z = camera->rotation.z() * 0.017453292f;
    const float y = camera->rotation.y() * 0.017453292f;
    for (Particle &p : particles)
        p.distance = QVector3D::dotProduct(p.pos - c, d);
    std::sort(particles.begin(), particles.end());
    const QColor &diffuse = material.color_diffuse;
    const float base = (1.f - material.transparency) * float(diffuse.alphaF());
    vertices.clear();
    texcoords.clear();
    colors.clear();
    auto corner = [this](const QVector3D &v, float s, float t) {
        vertices << v.x() << v.y() << v.z();
        texcoords << s << t;
    };
    for (const Particle &p : qAsConst(particles)) {
        const float s = p.size;
        // With a lifetime of 2 and a fade time of 0.5, age 1.75 gives f = 0.5 and half the alpha.
        // A zero fade time makes f infinite or NaN, which fails the test below, so nothing fades.
        const float f = (p.lifetime - p.age) / fadeTime_;
        const float alpha = f <= 1.f ? base * f : base;
        // Half edges, so a quad is 2 x size wide. It turns with the camera about z only and stays
        // upright.
        const QVector3D h(-std::cos(z) * s, std::sin(z) * s, 0);
        const QVector3D up(0, 0, s);
        const float tx = float(p.tex.x()), ty = float(p.tex.y()), tw = float(p.tex.width()),
                    th = float(p.tex.height());
        int quads = 1;
        corner(p.pos - h - up, tx + tw, ty);
        corner(p.pos - h + up, tx + tw, ty + th);
        corner(p.pos + h + up, tx, ty + th);
        corner(p.pos + h - up, tx, ty);
        if (horizontal_quad) {
            const float x0 = p.pos.x() - s, x1 = p.pos.x() + s, y0 = p.pos.y() - s, y1 = p.pos.y() + s;
            const float pz = p.pos.z();
            // The corner order flips with the camera's y angle, which swaps the side that counts
            // as the front.
            if (std::cos(y) > 0) {
                corner({x0, y0, pz}, tx + tw, ty);
                corner({x1, y0, pz}, tx + tw, ty + th);
                corner({x1, y1, pz}, tx, ty + th);
                corner({x0, y1, pz}, tx, ty);
            } else {
                corner({x0, y0, pz}, tx + tw, ty);
                corner({x0, y1, pz}, tx + tw, ty + th);
                corner({x1, y1, pz}, tx, ty + th);
                corner({x1, y0, pz}, tx, ty);
            }
            quads = 2;
        }
        for (int i = 0; i < 4 * quads; ++i)
            colors << float(diffuse.redF()) << float(diffuse.greenF()) << float(diffuse.blueF()) << alpha;
    }
    // The arrays are ready; drawing them needs the view's context.
    if (!QOpenGLContext::currentContext())
        return;
    initializeOpenGLFunctions();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // With a buffer bound, the pointers below would be read as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glNormal3f(0, 0, 1);
    // Particles must not hide one another through the depth buffer; the sort alone orders them.
    glDepthMask(GL_FALSE);
    glVertexPointer(3, GL_FLOAT, 0, vertices.constData());
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords.constData());
    glColorPointer(4, GL_FLOAT, 0, colors.constData());
    glDrawArrays(GL_QUADS, 0, vertices.size() / 3);
    glDepthMask(GL_TRUE);
}
