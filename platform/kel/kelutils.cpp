#include "kelutils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>

namespace KEL {

QString userPath(int location, const QString &name)
{
    const QStandardPaths::StandardLocation type =
        location == UserConfig ? QStandardPaths::AppConfigLocation : QStandardPaths::AppDataLocation;
    const QString folder = QStandardPaths::writableLocation(type);
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "[KEL::userPath] Error: can`t create" << folder;
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

namespace {

// The translator loadTranslations installed; the application object owns
// it, so it goes with the application if nobody unloads it first.
QPointer<QTranslator> &installedTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

}  // namespace

bool loadTranslations(const QString &language)
{
    unloadTranslations();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("[KEL::loadTranslations] Error: no application object yet");
        return false;
    }
    const QLocale locale = language.isEmpty() ? QLocale() : QLocale(language);
    auto *translator = new QTranslator(app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        qDebug().noquote() << "[KEL::loadTranslations] no Qt translation for" << locale.name();
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installedTranslator() = translator;
    return true;
}

void unloadTranslations()
{
    QPointer<QTranslator> &translator = installedTranslator();
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

}  // namespace KEL

QString uniqueName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    QString base = name;
    static const QRegularExpression numbered(QStringLiteral("^(.*)_(\\d+)$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (m.hasMatch())
        base = m.captured(1);
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('_') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

int QString2int(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = int(t.mid(2).toUInt(&ok, 16));
    else
        v = t.toInt(&ok, 10);
    return ok ? v : 0;
}

QPointF QString2QPointF(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() != 2)
        return QPointF();
    bool okX = false, okY = false;
    const double x = parts.at(0).trimmed().toDouble(&okX);
    const double y = parts.at(1).trimmed().toDouble(&okY);
    return okX && okY ? QPointF(x, y) : QPointF();
}

QString QPointF2QString(const QPointF &point)
{
    return QString::number(point.x(), 'g', 6) + QLatin1Char(';') + QString::number(point.y(), 'g', 6);
}
