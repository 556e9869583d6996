/*
 * Rewrites the icon paths of a form copy to resource paths and has rcc pack the images into one
 * binary package. prepareUI drives the work: it finds the paths with the patterns of
 * iconsRegexpList, writes the collected file names to a temporary collection file and hands that
 * to makeRcc, which locates the compiler through rccProgram. The copy is changed before the
 * compile starts, so a null result does not mean it is untouched.
 */
#include "rcc_wrap.h"

#include "tqluiloader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int kRccTimeoutMs = 120000;

// Text of a form is XML: "a&amp;b.png" names the file "a&b.png".
QString xmlText(const QString &escaped)
{
    if (!escaped.contains(QLatin1Char('&')))
        return escaped;
    // The wrapping element gives the reader a whole document, so it resolves the entities itself;
    // text it cannot parse is returned as it stood.
    QXmlStreamReader reader(QStringLiteral("<t>") + escaped + QStringLiteral("</t>"));
    reader.readNextStartElement();
    const QString text = reader.readElementText();
    return reader.hasError() ? escaped : text;
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

}  // namespace

QString rccProgram()
{
    const QString bundled = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("rcc"));
}

bool makeRcc(const QString &initName, const QString &qrcFile, const QString &outputFile)
{
    const QString program = rccProgram();
    if (program.isEmpty()) {
        qWarning() << "[makeRcc] Error: the resource compiler rcc was not found";
        return false;
    }
    QProcess rcc;
    rcc.setProgram(program);
    rcc.setArguments({QStringLiteral("--binary"), QStringLiteral("--format-version"), QStringLiteral("2"),
                      QStringLiteral("--compress-algo"), QStringLiteral("zlib"), QStringLiteral("--name"),
                      initName, QStringLiteral("--output"), outputFile, QStringLiteral("--"), qrcFile});
    rcc.start(QIODevice::ReadOnly);
    const bool finished = rcc.waitForStarted() && rcc.waitForFinished(kRccTimeoutMs);
    const bool ok = finished && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0
                    && QFileInfo(outputFile).isFile();
    if (!ok) {
        // A run past the time limit is still alive here. It is ended first, so that it cannot
        // write the package again after the removal below.
        if (rcc.state() != QProcess::NotRunning) {
            rcc.kill();
            rcc.waitForFinished();
        }
        qWarning().noquote() << "[makeRcc] Error: can`t compile" << qrcFile << "into" << outputFile << ":"
                             << (finished ? QString::fromLocal8Bit(rcc.readAllStandardError()).trimmed()
                                          : rcc.errorString());
        QFile::remove(outputFile);
    }
    return ok;
}

QStringList TQLUiLoader::iconsRegexpList()
{
    QStringList patterns;
    for (const char *state : {"normaloff", "normalon", "disabledoff", "disabledon", "activeoff", "activeon",
                              "selectedoff", "selectedon"})
        patterns << QStringLiteral("<%1>([^\\<]*)<\\/%1>").arg(QLatin1String(state));
    // Starts at a bare '>' so that it finds the text just before the closing tag, whether an
    // iconset tag with attributes or a state element ends there.
    patterns << QStringLiteral(">([^\\<]*)<\\/iconset>");
    return patterns;
}

QString TQLUiLoader::prepareUI(const QString &uiCopy, const QString &uiFile)
{
    QFile copy(uiCopy);
    if (!copy.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "[TQLUiLoader::prepareUI] Error: can`t open" << uiCopy << ":"
                             << copy.errorString();
        return QString();
    }
    const QDir resourceDir = QFileInfo(uiFile).absoluteDir();
    // baseName stops at the first dot: panel.v2.ui gives panel.rcc, placed beside uiFile and not
    // beside the copy.
    const QString packagePath =
        resourceDir.path() + QLatin1Char('/') + QFileInfo(uiFile).baseName() + QStringLiteral(".rcc");
    const QString packageName = QFileInfo(packagePath).fileName();

    QByteArray bytes = copy.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString text = QString::fromUtf8(bytes);

    QSet<QString> images;
    for (const QString &pattern : iconsRegexpList()) {
        const QRegularExpression expression(pattern);
        int from = 0;
        QRegularExpressionMatch match = expression.match(text, from);
        while (match.hasMatch()) {
            const QString path = xmlText(match.captured(1));
            // QDir takes a path starting with ":/" as absolute and returns it unchanged, so icons
            // already in a resource are left alone by the test below.
            const QString resolved = resourceDir.filePath(path);
            // An iconset with state elements only has blanks for its own
            // text: that is no path.
            if (!path.trimmed().isEmpty() && !resolved.startsWith(QLatin1Char(':'))) {
                // Only the file name survives: icons/a.png and old/a.png both become :/a.png and
                // share one entry in the set.
                const QString name = QFileInfo(resolved).fileName();
                images.insert(name);
                text.replace(match.capturedStart(1), match.capturedLength(1),
                             xmlEscaped(QStringLiteral(":/") + name));
            }
            // Half the pattern's length lands past the opening tag but inside the match. For
            // normaloff that is 32 / 2 = 16, beyond the tag's 11 characters, so this element is
            // not matched again and the next is not skipped.
            from = match.capturedStart(0) + pattern.size() / 2;
            match = expression.match(text, from);
        }
    }
    text.replace(QStringLiteral("<iconset>"),
                 QStringLiteral("<iconset resource=\"%1\">").arg(xmlEscaped(packageName)));

    // Reading left the position at the end, and the new text may be shorter than the old, so the
    // file is emptied and rewound before the write.
    copy.resize(0);
    copy.seek(0);
    copy.write(text.toUtf8());
    copy.close();

    const QString qrcPath = QFileInfo(uiCopy).absoluteDir().filePath(QStringLiteral("tql_rc.qrc"));
    QFile::remove(qrcPath);
    QFile qrc(qrcPath);
    if (!qrc.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "[TQLUiLoader::prepareUI] Error: can`t write" << qrcPath << ":"
                             << qrc.errorString();
        return QString();
    }
    // QSet has no fixed order; sorting gives the same collection text for the same images.
    QStringList names = images.values();
    std::sort(names.begin(), names.end());
    QString collection = QStringLiteral("<RCC>\n  <qresource prefix=\"/\">\n");
    // Both values go into one arg call, so a "%1" inside a file name is not replaced in turn.
    for (const QString &name : qAsConst(names))
        collection += QStringLiteral("    <file alias=\"%1\">%2</file>\n")
                          .arg(xmlEscaped(name),
                               xmlEscaped(resourceDir.absolutePath() + QStringLiteral("/res/img/") + name));
    collection += QStringLiteral("  </qresource>\n</RCC>\n");
    qrc.write(collection.toUtf8());
    qrc.close();

    // A failed compile must not leave the previous package in its place.
    if (QFile::exists(packagePath))
        QFile::remove(packagePath);
    const bool compiled = makeRcc(packageName, qrcPath, packagePath);
    QFile::remove(qrcPath);
    if (!compiled) {
        qWarning().noquote() << "[TQLUiLoader::prepareUI] Error: the resource package" << packagePath
                             << "could not be built";
        return QString();
    }
    return packagePath;
}
