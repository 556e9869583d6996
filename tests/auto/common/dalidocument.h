#pragma once
// DALI designer documents for tests and fuzz seeds, written the way the
// designer writes them: a QNBConfig text with "ballasts_count", the keys
// of every ballast under "ballast.<n>." and the 16 group names
// "groups.1" .. "groups.16" (types "n" number, "s" text, "v" point).

#include <kel/qnbconfig.h>

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

namespace DaliDocument {

struct Scene
{
    QString name;
    int level = 255;  // 255: the ballast is not in the scene
};

struct Ballast
{
    int id = 0;
    int address = 0;
    int groups = 0;  // bit g: member of DALI group g
    int level = 0;
    int fadeTime = 0;
    int fadeRate = 0;
    int powerOnLevel = 254;
    int failureLevel = 254;
    int minLevel = 0;
    int maxLevel = 254;
    QString name;
    QString comment;
    QPointF pos;
    std::array<Scene, 16> scenes = defaultScenes();

    static std::array<Scene, 16> defaultScenes()
    {
        std::array<Scene, 16> scenes;
        for (int s = 0; s < 16; ++s)
            scenes[s].name = QStringLiteral("scene %1").arg(s + 1);
        return scenes;
    }
};

// The document's bytes. groupNames holds the names of DALI groups 0, 1, ...
// (missing ones are empty); count < 0 writes the number of ballasts as
// "ballasts_count", another value writes that value instead.
inline QByteArray write(const QList<Ballast> &ballasts, const QStringList &groupNames = {}, int count = -1)
{
    QNBConfig config;
    const QString n = QStringLiteral("n");
    const QString s = QStringLiteral("s");
    config.setValue(QStringLiteral("ballasts_count"), QString::number(count < 0 ? ballasts.size() : count), n,
                    false);
    for (int i = 0; i < ballasts.size(); ++i) {
        const Ballast &b = ballasts.at(i);
        const QString prefix = QStringLiteral("ballast.%1.").arg(i);
        const auto number = [&](const char *key, int value) {
            config.setValue(prefix + QLatin1String(key), QString::number(value), n, false);
        };
        number("id", b.id);
        number("address", b.address);
        number("groups", b.groups);
        number("level", b.level);
        number("fade_time", b.fadeTime);
        number("fade_rate", b.fadeRate);
        number("power_on_level", b.powerOnLevel);
        number("failure_level", b.failureLevel);
        number("min_level", b.minLevel);
        number("max_level", b.maxLevel);
        config.setValue(prefix + QStringLiteral("name"), b.name, s, false);
        config.setValue(prefix + QStringLiteral("comment"), b.comment, s, false);
        config.setValue(prefix + QStringLiteral("pos"),
                        QString::number(b.pos.x(), 'g', 6) + QLatin1Char(';') + QString::number(b.pos.y(), 'g', 6),
                        QStringLiteral("v"), false);
        for (int k = 0; k < 16; ++k) {
            config.setValue(prefix + QStringLiteral("scene.%1.name").arg(k), b.scenes[k].name, s, false);
            config.setValue(prefix + QStringLiteral("scene.%1.level").arg(k), QString::number(b.scenes[k].level), n,
                            false);
        }
    }
    for (int g = 1; g <= 16; ++g)
        config.setValue(QStringLiteral("groups.%1").arg(g), groupNames.value(g - 1), s, false);
    return config.writeAll().toUtf8();
}

}  // namespace DaliDocument
