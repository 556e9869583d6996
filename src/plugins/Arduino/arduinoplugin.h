#pragma once
// The Arduino block plug-in: a block stands for one board, its properties
// name the IDE program, the sketch, the board model (from the IDE's board
// files, ArduinoBoards) and the upload port. "edit" opens the sketch in the
// sketch editor window (one at a time, application-modal); "burn" builds
// and uploads it at once, in the IDE, with a Cancel button, and tells the
// user how it went. The IDE runs only when trusted (ArduinoIde).
//
// The plug-in owns its editor window; the window's closed() deletes it once
// control is back in the event loop.

#include <shared/tqpluginbase.h>

#include <QStringList>

class ArduinoEditor;

class ArduinoPlugin : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    ArduinoPlugin();
    ~ArduinoPlugin() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QString name() const override;
    QString description() const override;
    QString version() const override;
    QList<PropertyStorage::Property> addProperties(const BlockItem *block, PropertyStorage current) override;
    QList<PluginAction> addActions(const BlockItem *block) override;
    void runAction(BlockItem *block, const PluginAction &action, const PropertyStorage &properties) override;
    virtual void editFile(BlockItem *block, const QString &ide, const QString &sketch);

    // The property list of a block whose properties are current.
    static QList<PropertyStorage::Property> properties(const PropertyStorage &current);
    // The IDE's arguments for a block's properties.
    static QStringList verifyArguments(const PropertyStorage &block);
    static QStringList uploadArguments(const PropertyStorage &block);
    // Runs the upload for these properties with a progress box; the IDE's
    // exit code (ArduinoIde::run), also written to the debug output.
    static int burn(const PropertyStorage &block, QWidget *parent = nullptr);

    ArduinoEditor *editor() const { return sketchEditor; }

public slots:
    void destroyEditor();

private:
    ArduinoEditor *sketchEditor = nullptr;
};
