#pragma once
// Folders made read-only or hidden for one program, as an installed suite
// meets them: a program folder that belongs to the system (an installed
// designer), a build tree that is gone (an installed server run after the
// build folder was deleted).
//
// reexecWithReadOnly() runs the calling test again inside a private user and
// mount namespace (`unshare -rm`) in which the given folders are read-only
// bind mounts of themselves: nothing outside the test sees the change, and
// even root cannot write there (the mount refuses, not the permissions).
// hiding() wraps one program's command line so that it runs in a mount
// namespace of its own with the given folders covered by empty tmpfs
// mounts; it needs to run where this process may make mount namespaces
// (inside a namespace rig, where the test is root of its own namespace).
//
//   MountNamespace::reexecWithReadOnly(argc, argv, {folder});  // in main()
//   process.start("unshare", MountNamespace::hiding({build}, program, args));

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>
#include <vector>

class MountNamespace
{
public:
    static constexpr const char *InsideVariable = "TQL_MOUNTNS_READONLY";

    static QString unshare()
    {
        return QStandardPaths::findExecutable(QStringLiteral("unshare"),
                                              {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    }

    // Whether this machine lets a user make mount namespaces.
    static bool available()
    {
        return !unshare().isEmpty() && std::system("unshare -rm true >/dev/null 2>&1") == 0;
    }

    // Whether this process runs inside the namespace reexecWithReadOnly made.
    static bool insideReadOnly() { return qEnvironmentVariableIsSet(InsideVariable); }

    // Replaces this process by itself inside a fresh user and mount
    // namespace with every folder read-only; returns (false) only when that
    // cannot be done, and the caller then runs where it is.
    static bool reexecWithReadOnly(int argc, char **argv, const QStringList &folders)
    {
        if (insideReadOnly() || !available())
            return false;
        const QByteArray program = QFile::encodeName(unshare());
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        // One bind mount per folder, each then made read-only.
        QByteArray script = "n=$1; shift; i=0; while [ $i -lt $n ]; do "
                            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 1; "
                            "shift; i=$((i+1)); done; exec \"$@\"";
        std::vector<QByteArray> keep{QByteArray::number(folders.size())};
        for (const QString &folder : folders)
            keep.push_back(QFile::encodeName(folder));
        std::vector<const char *> args{"unshare", "-rm", "sh", "-c", script.constData(), "sh"};
        for (const QByteArray &k : keep)
            args.push_back(k.constData());
        args.push_back(self);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::setenv(InsideVariable, "1", 1);
        ::execv(program.constData(), const_cast<char *const *>(args.data()));
        ::unsetenv(InsideVariable);
        return false;
    }

    // Arguments for unshare(): program with arguments in a mount namespace
    // of its own where every folder is an empty tmpfs, mounted in the order
    // given (a folder inside another one first).
    static QStringList hiding(const QStringList &folders, const QString &program, const QStringList &arguments)
    {
        QStringList out{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("n=$1; shift; i=0; while [ $i -lt $n ]; do "
                                       "mount -t tmpfs -o ro,size=4k tql-gone \"$1\" || exit 1; "
                                       "shift; i=$((i+1)); done; exec \"$@\""),
                        QStringLiteral("sh"), QString::number(folders.size())};
        out << folders << program << arguments;
        return out;
    }
};
