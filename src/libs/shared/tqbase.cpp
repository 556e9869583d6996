/*
 * Gathers mostly independent helpers for identifiers, paths, file copies, hex templates, server
 * addresses, property merging and program start-up. Small file-local functions for suffixes and
 * containment feed the lookups findExecutable() and findFile(), while dirContent() lists a tree
 * that copyDir() then recreates. The about rows built by initAbout() pass through TQAboutTable to
 * AboutWindow, which holds them. Failures come back as an empty string, false or port 0, so
 * callers have to test the result. One flag, shared by all __TQ_Base_Initializer__ objects, lets
 * the organization settings be applied once per process.
 */
#include "tqbase.h"

#include <kel/aboutwindow.h>
#include <kel/keltypes.h>
#include <neb/nbcrypt.h>
#include <neb/nbsysteminfo.h>

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ASCII letters, and above 127 whatever Unicode calls a letter.
bool isNameLetter(QChar c)
{
    const ushort u = c.unicode();
    if (u < 128)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    // A character beyond the 16-bit range reaches this as two surrogate halves, neither of which
    // counts as a letter, so names containing one are refused.
    return c.isLetter();
}

// Above 127 only decimal digits of other scripts count. A superscript two is a number to Unicode
// but not a decimal digit, so it is refused.
bool isNameDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u < 128)
        return u >= '0' && u <= '9';
    return c.category() == QChar::Number_DecimalDigit;
}

// Index where the file name of path starts.
int fileNameStart(const QString &path)
{
    // lastIndexOf() gives -1 when a separator is absent, so a bare name yields 0. For "bin/tool"
    // the slash is at 3 and the result is 4. Both separators count on every platform.
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

// path without its complete suffix: everything after the first "." of the
// file name, and that ".".
QString withoutSuffix(const QString &path)
{
    // The search starts at the file name, so dots in folder names are left alone:
    // "v1.2/tool.tar.gz" becomes "v1.2/tool". A name that begins with a dot loses everything after
    // its folder.
    const int dot = path.indexOf(QLatin1Char('.'), fileNameStart(path));
    return dot >= 0 ? path.left(dot) : path;
}

QString withExtension(const QString &path, const QString &extension)
{
    return withoutSuffix(path) + QLatin1Char('.') + extension;
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// Whether a relative name, joined to a directory, stays inside it.
bool staysInside(const QString &name)
{
    // Cleaning resolves inner ".." first: "a/../b" becomes "b" and stays inside, "a/../../b"
    // becomes "../b" and does not. The slash in the second test lets a name such as "..data"
    // through. Only the text is examined; links on disk are not followed.
    const QString clean = QDir::cleanPath(name);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
QString compilerText()
{
#if defined(__clang__)
    return QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC " __VERSION__);
#else
    return QStringLiteral("unknown");
#endif
}

// "28.11.2023 13:17" from the compiler's __DATE__ ("Nov 28 2023") and __TIME__.
QString buildDate()
{
    // The compiler pads a one-digit day with a space ("Nov  8 2023"); simplified() reduces that to
    // one space so that the format matches. The C locale is needed because __DATE__ has English
    // month names whatever the user's language.
    const QDate date =
        QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    return date.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
           + QString::fromLatin1(__TIME__).left(5);
}

// Versions of the toolkit and platform libraries this suite is built with.
constexpr char KelVersion[] = "2.21.1";
constexpr char NebVersion[] = "3.14.1";
constexpr int PlatformBuildNumber = 345;

}  // namespace

// ---- Identifiers ------------------------------------------------------------

QString toCName(QString text)
{
    text = text.trimmed();
    // Only these separators are replaced; other characters stay, so "a-b" comes back unchanged and
    // isCName() would still refuse it.
    for (QChar &c : text) {
        if (c == QLatin1Char(':') || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(' ')
            || c == QLatin1Char('\t'))
            c = QLatin1Char('_');
    }
    // The empty test has to come first, since at(0) needs a character. Text that starts with
    // anything but a letter or "_" gets a "_" in front: "1.5 mm" becomes "1_5_mm" above and
    // "_1_5_mm" here.
    if (text.isEmpty() || isNameLetter(text.at(0)) || text.at(0) == QLatin1Char('_'))
        return text;
    return QLatin1Char('_') + text;
}

bool isCName(QString text)
{
    // Surrounding blanks are ignored here too, so " abc " passes; a caller that needs the bare
    // name has to trim it itself.
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Digits are accepted from the second character on, so "a1" is a name and "1a" is not.
        if (!isNameLetter(c) && c != QLatin1Char('_') && (i == 0 || !isNameDigit(c)))
            return false;
    }
    return true;
}

// ---- Paths and files ----------------------------------------------------------

QString findExecutable(QString name)
{
    const bool hasDirectory = fileNameStart(name) > 0;
    // The given suffix is dropped, so "tool.exe" is looked up as "tool". A name that is nothing
    // but a suffix ends up empty and finds nothing.
    name = withoutSuffix(name);
    if (name.isEmpty())
        return QString();
    const bool relative = QDir::isRelativePath(name);
    if (relative) {
        QString appDir = QCoreApplication::applicationDirPath();
        while (appDir.endsWith(QLatin1Char('/')) || appDir.endsWith(QLatin1Char('\\')))
            appDir.chop(1);
        // Without an application object there is no directory to look in
        // (and "" + "/" + name would be a path from the root).
        if (!appDir.isEmpty()) {
            const QFileInfo inAppDir(appDir + QLatin1Char('/') + name);
            if (inAppDir.isFile())
                return inAppDir.absoluteFilePath();
        }
    }
    // A bare name is searched in the application folder only and never picked up from the working
    // directory. Names with a folder part, and absolute paths, are also tried as given; a relative
    // one then resolves against the working directory.
    if (!relative || hasDirectory) {
        const QFileInfo given(name);
        if (given.isFile())
            return given.absoluteFilePath();
    }
    return QString();
}

QString parsePath(QString path)
{
    // Placeholders are replaced wherever they occur in the text, not just at its start.
    path.replace(QLatin1String("$home"), QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    path.replace(QLatin1String("$documents"),
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    path.replace(QLatin1String("$downloads"),
                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    path.replace(QLatin1String("$desktop"),
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    path = QDir::fromNativeSeparators(path);
    // Callers can append a file name directly because the result always ends in "/". Empty input
    // therefore gives "/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString findFile(QString file, QString extension, const QString &directory)
{
    if (file.isEmpty())
        return QString();
    // The path as given wins over every other candidate, then the same path with its complete
    // suffix replaced: "a.b.c" with extension "x" is tried as "a.x".
    if (isFile(file))
        return file;
    const QString renamed = withExtension(file, extension);
    if (isFile(renamed))
        return renamed;
    // From here on the name is joined to a search folder, so absolute names and names that climb
    // out of that folder stop here. The two direct tries above are not bound by this.
    if (QDir::isAbsolutePath(file) || !staysInside(file))
        return QString();

    QStringList directories;
    if (!directory.isEmpty())
        directories << directory;
    // The caller's folder comes before "include", so a file there hides one of the same name in
    // "include". Within each folder the exact name is tried before the renamed one.
    directories << QStringLiteral("include");
    const bool rooted = file.startsWith(QLatin1Char('/')) || file.startsWith(QLatin1Char('\\'));
    for (const QString &dir : qAsConst(directories)) {
        const QString candidate = dir + (rooted ? QString() : QStringLiteral("/")) + file;
        if (isFile(candidate))
            return candidate;
        const QString candidateRenamed = withExtension(candidate, extension);
        if (isFile(candidateRenamed))
            return candidateRenamed;
    }
    return QString();
}

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes)
{
    // Cleared before anything can fail, so a false result always comes with empty bytes and no
    // leftovers from an earlier call.
    bytes->clear();
    if (path.isEmpty())
        return false;
    // Non-blocking: opening a FIFO without a writer must not hang.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The checks use the open descriptor, so they describe the very file that is read even if the
    // path is replaced meanwhile. The limit maxBytes is inclusive; the strict comparison with the
    // int maximum leaves room for the extra byte below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes
              && st.st_size < qint64(std::numeric_limits<int>::max());
    if (ok) {
        // One byte more than the size tells a file that grew since fstat.
        QByteArray content(int(st.st_size) + 1, Qt::Uninitialized);
        qint64 done = 0;
        // With a size of 10 the buffer holds 11 bytes: an unchanged file gives 10 and then end of
        // file. If it grew, done reaches 11 and the check after the loop fails. A file that shrank
        // is accepted with what was read.
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, size_t(content.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero is the normal end of file and keeps ok true; a negative count is a read error
            // and makes the whole call fail.
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += n;
        }
        ok = ok && done <= st.st_size;
        if (ok) {
            content.truncate(int(done));
            *bytes = content;
        }
    }
    ::close(fd);
    return ok;
}

void dirContent(const QString &directory, QStringList &dirs, QStringList &files, const QString &prefix)
{
    if (directory.isEmpty())
        return;
    const QDir dir(directory);
    // No System entries either: copying a FIFO or a device would block or
    // read without end.
    const QStringList fileNames = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // Entries are appended and the lists are not cleared, which lets the recursion below collect
    // the whole tree in the same two lists.
    for (const QString &name : fileNames)
        files << prefix + name;
    const QStringList dirNames =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QString &name : dirNames) {
        // A folder is listed before the folders inside it; copyDir() relies on that order. The
        // prefix grows with the depth, so the entries are relative to the first directory: "a",
        // then "a/b".
        dirs << prefix + name;
        dirContent(directory + QLatin1Char('/') + name, dirs, files, prefix + name + QLatin1Char('/'));
    }
}

bool copyDir(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (!source.isDir())
        return false;
    const QFileInfo target(to);
    // Copying a folder onto itself counts as done. Going on would remove each file just before
    // copying it from the same place.
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath())
        return true;
    // A copy into its own tree would walk into what it has just made.
    const QString sourcePath = source.canonicalFilePath() + QLatin1Char('/');
    // The target may not exist yet and then has no canonical path, so its parent is resolved
    // instead, which sees through links in the parent path. If the parent is missing as well, the
    // cleaned absolute path has to do.
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    const QString targetPath = (parent.isEmpty() ? QDir::cleanPath(target.absoluteFilePath())
                                                 : parent + QLatin1Char('/') + target.fileName())
                               + QLatin1Char('/');
    // Both paths end in "/", so "/a/bc/" is not mistaken for something inside "/a/b/".
    if (targetPath.startsWith(sourcePath)) {
        qWarning().noquote() << "[copyDir] Error: can`t copy" << from << "into itself:" << to;
        return false;
    }
    qDebug().noquote() << "copy" << from << "->" << to;

    QStringList dirs, files;
    // The tree is listed completely before anything is created in the target.
    dirContent(from, dirs, files, QString());
    bool ok = true;
    auto makeDir = [&ok](const QString &path) {
        // mkdir() makes one level and fails on an existing folder, so a folder already there is
        // accepted. The parent of the target itself must exist, while deeper levels work because
        // dirs lists parents first.
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir()) {
            qWarning().noquote() << "[copyDir] Error: can`t create" << path;
            ok = false;
        }
    };
    makeDir(to);
    for (const QString &dir : qAsConst(dirs))
        makeDir(to + QLatin1Char('/') + dir);
    for (const QString &file : qAsConst(files)) {
        const QString copy = to + QLatin1Char('/') + file;
        // QFile::copy() does not overwrite, so an old file has to go first. Files in the target
        // that the source lacks are left in place. One failure does not stop the rest; it only
        // turns the final result false.
        if (QFileInfo::exists(copy) && !QFile::remove(copy)) {
            qWarning().noquote() << "[copyDir] Error: can`t replace" << copy;
            ok = false;
            continue;
        }
        if (!QFile::copy(from + QLatin1Char('/') + file, copy)) {
            qWarning().noquote() << "[copyDir] Error: can`t copy" << file << "to" << to;
            ok = false;
        }
    }
    return ok;
}

bool isFullpathValid(const QString &fullPath)
{
    const int slashes = fullPath.indexOf(QLatin1String("//"));
    return slashes >= 0 && fullPath.contains(QLatin1Char(':'))
           && !fullPath.mid(slashes + 2).trimmed().isEmpty();
}

// ---- Hex templates ------------------------------------------------------------

QString replaceStringToHex(QString text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // Text outside quotes is copied unchanged. A quoted part is turned into byte values with a
        // blank before, between and after them: "A\n" with its quotes becomes " 41 0a ", and an
        // empty pair of quotes a single blank.
        if (text.at(i) != QLatin1Char('"')) {
            out += text.at(i++);
            continue;
        }
        QString hex(QLatin1Char(' '));
        int j = i + 1;
        bool closed = false;
        while (j < n) {
            const QChar c = text.at(j);
            if (c == QLatin1Char('"')) {
                closed = true;
                break;
            }
            int code = c.unicode();
            if (c == QLatin1Char('\\')) {
                if (j + 1 >= n)
                    break;  // a lone backslash at the end leaves the string open
                const QChar e = text.at(j + 1);
                switch (e.unicode()) {
                case '0':
                    code = 0;
                    break;
                case 'n':
                    code = 10;
                    break;
                case 'r':
                    code = 13;
                    break;
                case 't':
                    code = 9;
                    break;
                default:
                    code = e.unicode();
                    break;  // \" \' \\ and any other
                }
                // The backslash and the character after it are consumed together, so an escaped
                // quote does not end the string.
                j += 2;
            } else {
                ++j;
            }
            // Each character has to fit one two-digit byte, so one above 255 is written as 00.
            if (code > 255)
                code = 0;
            hex += QStringLiteral("%1 ").arg(code, 2, 16, QLatin1Char('0'));
        }
        // An unclosed string ends the conversion: the result holds what came before its opening
        // quote, and the rest of the text is dropped.
        if (!closed)
            return out;
        out += hex;
        i = j + 1;
    }
    return out;
}

// ---- Ids, passwords, addresses -------------------------------------------------

quint32 generateID()
{
    const QByteArray bytes = NBCrypt::generateRandomBuff(4);
    // Starting from 0 keeps the value defined if fewer than four bytes arrive; the missing ones
    // stay zero.
    quint32 id = 0;
    std::memcpy(&id, bytes.constData(), size_t(qMin(bytes.size(), 4)));
    return id;
}

NBByteArray passwordHash(const NBString &password)
{
    // Every program must use this salt, or stored and sent hashes differ.
    static const QByteArray salt = QStringLiteral("vdk_hostpw").toUtf8();
    return NBCrypt::passwordHash(password.toUtf8(), salt);
}

ServerAddress parseServerAddress(QString text)
{
    ServerAddress address;
    if (text.isEmpty())
        return address;
    address.type = TQNetworkTypes::TCP;
    if (text.startsWith(QLatin1String("http"))) {
        address.type = TQNetworkTypes::Cloud;
        // Only the query part of a web link is used, decoded: "address=pc%40relay" becomes
        // "address=pc@relay" and then "pc@relay". A link without a query leaves an empty host.
        text = QUrl(text, QUrl::TolerantMode).query(QUrl::FullyDecoded);
        if (text.startsWith(QLatin1String("address=")))
            text.remove(0, 8);
    } else if (text.startsWith(QLatin1String("tqlserver"))) {
        address.type = TQNetworkTypes::Cloud;
        text = QUrl::fromPercentEncoding(text.toUtf8());
        text.remove(0, 12);  // "tqlserver://"
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
    }
    const int at = text.indexOf(QLatin1Char('@'));
    // The part after "@" is the cloud name and is cut off before the port is looked for, so a port
    // belongs in front of it: "pc:5000@relay" gives host "pc", port 5000 and cloud name "relay".
    if (at > 0) {
        address.type = TQNetworkTypes::Cloud;
        address.cloudName = text.mid(at + 1);
        text.truncate(at);
    }
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const ushort port = text.mid(colon + 1).trimmed().toUShort(&ok, 10);
        // Text that is not a number, or one above 65535, gives port 0 and not the default;
        // "pc:70000" ends up with 0.
        address.port = ok ? port : 0;
        address.host = text.left(colon);
    } else {
        address.host = text;
        // The default port depends on the type, so it can be chosen only now that the prefix and
        // "@" have settled it.
        address.port = address.type == TQNetworkTypes::Cloud ? TQNetworkTypes::DefaultCloudPort
                                                             : TQNetworkTypes::DefaultTcpPort;
    }
    return address;
}

NBString cloudNameOfMachine(const NBString &machineKey)
{
    // The prefix is part of the hashed text, so changing it changes the cloud name derived from a
    // given machine key.
    const QByteArray digest = NBCrypt::hash(QStringLiteral("qmz_relayn_") + machineKey);
    return NBString(QString::fromLatin1(NBByteArray(digest).toBase64()));
}

NBString getThisCloudName()
{
    return cloudNameOfMachine(NBSystemInfo::machineKey());
}

// ---- Properties ---------------------------------------------------------------

PropertyStorage mergeProperties(PropertyStorage old, PropertyStorage fresh)
{
    // An empty offer withdraws what earlier merges marked as plugin properties; unmarked ones
    // stay.
    if (fresh.isEmpty()) {
        old.removePropertiesByFlag(PluginPropertyBit);
        return old;
    }
    for (PropertyStorage::Property &p : fresh)
        p.flags |= PluginPropertyBit;

    const int enumType = qMetaTypeId<KEL::Enum>();
    QList<PropertyStorage::Property> result;
    for (const PropertyStorage::Property &kept : qAsConst(old)) {
        bool matched = false;
        if (!(kept.flags & PropertyInternalFlag)) {
            for (PropertyStorage::Property &offered : fresh) {
                // Name and type must both agree before a value is carried over. If the provider
                // now offers "speed" as text where an int was kept, the offered value stands.
                if (offered.name != kept.name || offered.value.userType() != kept.value.userType())
                    continue;
                matched = true;
                // For an enum only the choice is carried over, by name. The list of choices comes
                // from the offer, so options that the provider added or reordered take effect.
                if (kept.value.userType() == enumType) {
                    KEL::Enum e = offered.value.value<KEL::Enum>();
                    e.selectName(kept.value.value<KEL::Enum>().selectedName());
                    offered.value = QVariant::fromValue(e);
                } else {
                    // The user's value replaces the offered default: kept "speed" 5 and offered
                    // "speed" 1 give a single marked "speed" of 5, since the kept entry is not
                    // appended below.
                    offered.value = kept.value;
                }
            }
        }
        // A mark from an earlier merge that found no match goes: its
        // provider no longer offers it, or offers it again in fresh. An
        // unmarked one that found none (internal, or of another type) stays
        // beside the offered one of its name.
        if (!matched && !(kept.flags & PluginPropertyBit))
            result.append(kept);
    }
    // Offered properties follow the surviving old ones, in the order in which they were offered.
    for (const PropertyStorage::Property &p : qAsConst(fresh))
        result.append(p);
    return PropertyStorage(result);
}

// ---- About table and start-up ---------------------------------------------------

void TQAboutTable::addVersion(const QString &name, const QString &version)
{
    AboutWindow::addVersion(name, version);
}

void TQAboutTable::addBuildInfo(const QString &name, const QString &value)
{
    AboutWindow::addBuildInfo(name, value);
}

QList<TQAboutTable::Row> TQAboutTable::versions()
{
    return AboutWindow::versions();
}

QList<TQAboutTable::Row> TQAboutTable::buildInfo()
{
    return AboutWindow::buildInfo();
}

void initAbout()
{
    // arg() returns a new string and leaves the pattern as it is, so the pattern serves several
    // rows, for example "2.21.1 (build 345)".
    const QString build = QStringLiteral(" (build %1)");
    TQAboutTable::addVersion(QStringLiteral("TQL"),
                             QLatin1String(TQLVersionText) + build.arg(TQLBuildNumber));
    TQAboutTable::addVersion(QStringLiteral("Ui sync"), QString::number(TQNetworkTypes::SyncVersion));
    TQAboutTable::addVersion(QStringLiteral("KEL"),
                             QLatin1String(KelVersion) + build.arg(PlatformBuildNumber));
    TQAboutTable::addVersion(QStringLiteral("Qt"), QString::fromLatin1(qVersion()));
    TQAboutTable::addVersion(QStringLiteral("NEB"),
                             QLatin1String(NebVersion) + build.arg(PlatformBuildNumber));
    TQAboutTable::addVersion(QStringLiteral("sodium"), NBCrypt::version());
    TQAboutTable::addBuildInfo(QStringLiteral("Arch"), thisArch());
    TQAboutTable::addBuildInfo(QStringLiteral("Compiler"), compilerText());
    TQAboutTable::addBuildInfo(QStringLiteral("CMake"), QStringLiteral(TQL_CMAKE_VERSION));
    TQAboutTable::addBuildInfo(QStringLiteral("Date"), buildDate());
}

// Initialized with a constant, so it is already false when constructors of static objects in other
// source files run.
bool __TQ_Base_Initializer__::inited = false;

__TQ_Base_Initializer__::__TQ_Base_Initializer__()
{
    if (inited)
        return;
    inited = true;
    // Qt derives default settings and data locations from these names, so an initializer has to be
    // constructed before code that relies on those locations. Both setters are static and work
    // before an application object exists.
    QCoreApplication::setOrganizationDomain(QStringLiteral("org"));
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
}
