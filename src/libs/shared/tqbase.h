#pragma once
// Base utilities every program and plug-in shares: identifier texts, path and
// file look-ups, hex templates, random ids, the access-password hash, server
// address texts, this machine's cloud relay name, property merging and the
// about table. Plug-in libraries use the copies of the program that loads
// them.

#include "tqpackets.h"
#include <kel/propertystorage.h>
#include <neb/nbbytearray.h>
#include <neb/nbstring.h>
#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// ---- Identifiers ------------------------------------------------------------

// The trimmed text with every ":", ",", ".", blank and tab made "_", and a
// "_" in front unless it starts with a letter or "_". Other characters stay
// (so "a-b" is still no identifier); an empty text stays empty.
TQL_SHARED_EXPORT QString toCName(QString text);
// Whether the trimmed text is an identifier: letters (any Unicode letter),
// "_" and, after the first character, decimal digits (any Unicode digit).
// Names that end up in generated script text are checked with it.
TQL_SHARED_EXPORT bool isCName(QString text);

// ---- Paths and files ----------------------------------------------------------

// Absolute path of a program, its name taken without suffix ("x.exe" is
// "x"). A relative name is looked for in the application's directory. The
// working directory is consulted only for a name that is absolute or has a
// directory part ("./x", "bin/x"): a bare name is never taken from the
// working directory, which may belong to someone else (a project folder).
// Empty when not found.
TQL_SHARED_EXPORT QString findExecutable(QString name);

// A directory path with "$home", "$documents", "$downloads" and "$desktop"
// expanded, "/" separators and a trailing "/".
TQL_SHARED_EXPORT QString parsePath(QString path);

// The path of a script or include file; empty when none exists. Tried in
// order: file itself and file with its complete suffix replaced by
// extension (relative to the working directory, or absolute); then, for a
// relative file only, the same two inside directory (when not empty) and
// inside "include". Inside a directory a name may not climb out of it with
// "..". Paths come back as formed (relative when the inputs were).
TQL_SHARED_EXPORT QString findFile(QString file, QString extension, const QString &directory);

// The whole content of the regular file at path when it holds at most
// maxBytes. False, with *bytes empty, for a missing file, a directory, a
// FIFO, socket or device (never waited for), a larger file, a file that
// grows while it is read, or a read error.
// For files named by outside text (include lines, form references).
TQL_SHARED_EXPORT bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes);

// Appends prefix + name of every file of directory to files and of every
// sub-directory to dirs, depth first, in listing order. Symbolic links are
// not followed: a link could make the walk loop or pull in files from
// outside the tree.
TQL_SHARED_EXPORT void dirContent(const QString &directory, QStringList &dirs, QStringList &files,
                                  const QString &prefix);
// Copies the tree of from into to (existing files replaced). False when from
// is missing, when to lies inside from, or when any directory or file could
// not be made; true without copying when both name the same directory.
TQL_SHARED_EXPORT bool copyDir(const QString &from, const QString &to);

// Whether a device full path has "//", a ":" and a non-blank part after the
// first "//".
TQL_SHARED_EXPORT bool isFullpathValid(const QString &fullPath);

// ---- Hex templates ------------------------------------------------------------

// The text with every double-quoted string replaced by the hex codes of its
// characters: a blank, then per character two lower-case hex digits and a
// blank. Escapes \" \' \\ \0 \n \r \t; a backslash before any other
// character gives that character; codes above 255 become 00. A string left
// open (or ending in a lone backslash) is dropped with the rest of the text.
TQL_SHARED_EXPORT QString replaceStringToHex(QString text);

// ---- Ids, passwords, addresses -------------------------------------------------

// Four random bytes from the crypto module, in the machine's byte order.
TQL_SHARED_EXPORT quint32 generateID();

// The stored and sent form of an access password: the crypto module's
// password hash with the suite's fixed salt, identical in every program so
// that hashes match. Empty only when the hash cannot be computed (out of
// memory; logged): callers must never accept an empty hash as a password.
TQL_SHARED_EXPORT NBByteArray passwordHash(const NBString &password);

// The address a text names:
//   "host" or "host:port"                 TCP (port 13361 when absent)
//   "relay[:port]@cloudname"              Cloud (port 13561 when absent)
//   "tqlserver://relay%3Aport%40name/"    Cloud, percent-encoded
//   "http[s]://...?address=relay@name"    Cloud, from the link's query
// An empty text gives type None; an unreadable port gives 0. The host is
// not trimmed; "@" or ":" at the very start stays part of the host.
TQL_SHARED_EXPORT ServerAddress parseServerAddress(QString text);

// This machine's name at the cloud relay: the same on every call, in every
// program and across restarts (it depends only on the machine key).
TQL_SHARED_EXPORT NBString getThisCloudName();
// The relay name of a machine with the given machine key.
TQL_SHARED_EXPORT NBString cloudNameOfMachine(const NBString &machineKey);

// ---- Properties ---------------------------------------------------------------

// Property flag bits the merge reads.
inline constexpr int PropertyInternalFlag = 4;
inline constexpr int PluginPropertyBit = 0x1000;

// Merges the properties a provider offers now (fresh) into those stored
// before (old): fresh properties are marked with PluginPropertyBit and take
// the stored value of a non-internal old property with the same name and
// value type (an enumeration keeps fresh's entries with old's selected
// name); such an old property is then dropped. The result is what remains
// of old (user properties, internal ones and ones whose type differs from
// the offered one; not earlier marks the provider no longer offers), then
// fresh in order. So an internal or retyped property of old stays in front
// of the offered one of its name: lookups by name find the stored one.
TQL_SHARED_EXPORT PropertyStorage mergeProperties(PropertyStorage old, PropertyStorage fresh);

// ---- About table and start-up ---------------------------------------------------

// Rows of the program's about window (name, value), kept in the order
// first added; adding a name again replaces its value in place. Thread-safe.
// The toolkit's about window (AboutWindow) holds them; this is the
// suite's face of it.
class TQL_SHARED_EXPORT TQAboutTable
{
public:
    using Row = QPair<QString, QString>;

    static void addVersion(const QString &name, const QString &version);
    static void addBuildInfo(const QString &name, const QString &value);
    static QList<Row> versions();
    static QList<Row> buildInfo();
};

// Fills the about table: the suite, widget synchronisation, toolkit, Qt,
// platform and crypto versions, then the architecture, compiler, build
// system and build date.
TQL_SHARED_EXPORT void initAbout();

// Sets the application's organisation ("TQL", domain "org") once per
// process, during static initialisation: every translation unit that
// includes this header holds one.
class TQL_SHARED_EXPORT __TQ_Base_Initializer__
{
public:
    __TQ_Base_Initializer__();
    static bool inited;
};
static __TQ_Base_Initializer__ __TQ_Base_init__;
