/*
 * Resolves per-user and install folders, installs and removes Qt translators, and turns short
 * texts into numbers, points and free names. The translators that loadTranslations makes are held
 * in one list, which owns them; unloadTranslations empties it and is also the first step of a
 * load, so languages do not pile up. The text conversions keep no state and answer bad input with
 * a zero value instead of an error.
 */
#include "kelutils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// The translators loadTranslations installed; main thread only.
QList<QTranslator *> &installedTranslators()
{
    static QList<QTranslator *> list;
    return list;
}

// The translator goes to the application and into the list only after a file has loaded, so the
// list holds nothing that failed. Loading by locale also tries shorter names: de_AT finds a
// "_de.qm" file.
bool install(const QLocale &locale, const QString &stem, const QString &folder)
{
    auto *translator = new QTranslator;
    if (!translator->load(locale, stem, QStringLiteral("_"), folder, QStringLiteral(".qm"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installedTranslators().append(translator);
    return true;
}

}  // namespace

namespace KEL {

QString userPath(int location, const QString &name)
{
    const QStandardPaths::StandardLocation type =
        location == UserConfig ? QStandardPaths::AppConfigLocation : QStandardPaths::AppDataLocation;
    const QString folder = QStandardPaths::writableLocation(type);
    // mkpath also succeeds for a folder that is already there. On failure the path is still
    // returned, after the warning.
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "[KEL::userPath] Error: can`t create" << folder;
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QString translationsPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../translations"));
}

int loadTranslations(const QString &language, const QString &folder)
{
    // Comes before the check below, so a call that ends there with 0 has still dropped the earlier
    // language.
    unloadTranslations();
    if (!QCoreApplication::instance()) {
        qWarning("[KEL::loadTranslations] Error: no application object yet");
        return 0;
    }
    const QLocale locale = language.isEmpty() ? QLocale::system() : QLocale(language);
    const QString dir = folder.isEmpty() ? translationsPath() : folder;

    // Components are the file names less their language ending.
    static const QRegularExpression named(QStringLiteral("^(.+)_[a-z]{2,3}(_[A-Z]{2})?\\.qm$"));
    // tql_panor_de.qm and tql_panor_pt_BR.qm both give tql_panor, which must be loaded once, hence
    // the test for duplicates.
    QStringList stems;
    for (const QString &file : QDir(dir).entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = named.match(file);
        if (m.hasMatch() && !stems.contains(m.captured(1)))
            stems.append(m.captured(1));
    }
    int count = 0;
    for (const QString &stem : qAsConst(stems))
        count += install(locale, stem, dir) ? 1 : 0;
    // Not counted, because the result covers the files of dir alone.
    install(locale, QStringLiteral("qtbase"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    return count;
}

void unloadTranslations()
{
    for (QTranslator *translator : qAsConst(installedTranslators())) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    installedTranslators().clear();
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
    // The number restarts at 2 whatever the name ended in: with "a_5" taken the base is "a" and
    // the first try is "a_2", not "a_6".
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
    // Read as unsigned so that all 32 bits fit: "0xFFFFFFFF" gives -1, while toInt would reject
    // it.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = int(t.mid(2).toUInt(&ok, 16));
    else
        v = t.toInt(&ok, 10);
    return ok ? v : 0;
}

QPointF QString2QPointF(const QString &text)
{
    // Empty parts are kept, so "1;2;" has three parts and gives (0, 0). Numbers need a decimal
    // point in any locale.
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
    // Six significant digits are kept: 1234567 is written as 1.23457e+06 and reads back as
    // 1234570.
    return QString::number(point.x(), 'g', 6) + QLatin1Char(';') + QString::number(point.y(), 'g', 6);
}
