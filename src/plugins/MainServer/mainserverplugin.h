#pragma once
// The block of the main server (device type "TQL-MH-1"): the computer that
// runs the automation server. It names the server project file, holds the
// server's connection model ("_connection_"), generates the server data
// and connection files next to the project and starts the server project
// designer on it.
//
// Starting the designer: the program comes from the device database,
// which is exchanged between installations, and the designer runs in the
// project folder, which may come from someone else. So the program is
// started with an argument vector (never a shell), a relative program name
// is looked for in this application's folder only, and a project path
// that begins with "-" is passed as "./-..." so it is never read as an
// option. No program found is reported (kind 1), never silent.
//
// The server data and connection files are named after the project file,
// which the host generates before "edit" runs: the host hands the
// project's properties over first (projectPropertyStorage), so a block
// that names no project file gets the files of the project it starts the
// designer on ("house" gives house.dat, house.cm and house.tqproj).

#include <shared/tqpluginbase.h>

class MainServerPlugin : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    MainServerPlugin();

    QString name() const override { return QStringLiteral("Main TQL server"); }
    QString description() const override { return QStringLiteral("Using Tql Studio"); }
    QString version() const override { return QStringLiteral("0.1"); }

    QList<PropertyStorage::Property> addProperties(const BlockItem *block, PropertyStorage current) override;
    QList<PluginAction> addActions(const BlockItem *block) override;
    bool checkAction(const BlockItem *block, const PluginAction &action) override;
    void checkBlock(BlockItem *block) override;
    void runAction(BlockItem *block, const PluginAction &action, const PropertyStorage &properties) override;
    QString generatedDatabaseFile(const BlockItem *block) override;
    QString generatedConnectionFile(const BlockItem *block) override;
    QList<BlockType> createBlockTypes() override;

    // The program that "tql studio" names, as it would be started; empty
    // when there is none.
    static QString resolveProgram(const QString &path);
    // The designer's command line for the block (the project path completed
    // as "edit" completes it, without storing it).
    static QStringList editArguments(const QString &projectPath);
    // The project file that "edit" opens: the block's "project file" with
    // ".tqproj" appended unless it ends with it; when it names no file of
    // its own (nothing, ".tqproj", a folder), the project property "name"
    // with ".tqproj" in that folder. Empty when that name is empty or no
    // plain file name.
    static QString projectPath(const BlockItem *block, const PropertyStorage &project);

private:
    // The generated files' path without suffix: the project file that "edit"
    // opens, resolved with the project's properties the host gave last
    // (projectPropertyStorage), so the designer finds the files it is
    // started on. Empty when there is no project file.
    QString generatedBase(const BlockItem *block) const;
    void runEdit(BlockItem *block, const PropertyStorage &properties);
    // The connection editor dialog on that model; an accepted model becomes
    // the block's "_connection_" (its name, comment and flags kept).
    void runConnectionEdit(BlockItem *block, const QByteArray &model);
};
