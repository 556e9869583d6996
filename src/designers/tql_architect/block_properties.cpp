/*
 * Shows one scheme block at a time and carries its properties, pin properties and configuration
 * bytes between the block and the widgets. show() sets the block and finds its plug-in's editor;
 * load() fills the widgets, save() writes them back and forget() lets go of the block. The
 * configuration takes its own path: load() copies it from the block into m_configuration, the
 * plug-in's editor or an import replaces that copy, and save() stores it. The button slots do
 * nothing while m_block is null.
 */
#include "block_properties.h"

#include "architect_resources.h"
#include <kel/blockitem.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqlflags.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <neb/nbsavefile.h>

namespace {

// Item data keys that tie a block to its type: the type's id, and the storage holding that type, 0
// for the project's and 1 for the plug-ins' (see TQDesignerCore::getStorage).
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;
const QString ConfigurationProperty = QStringLiteral("__configuration__");

}  // namespace

BlockProperties::BlockProperties(QWidget *parent)
    : SchemeItemDialog(parent)
{
    initArchitectResources();
    setupUi(this);
    m_editorDialog = new BlockEditorDialog(this);
    // Whether an action is enabled may depend on values still being typed, so each edit asks the
    // plug-in again through on_actions__checkRequest().
    connect(properties, &PropertiesUserEditor::changed, actions_, &PropertiesActions::check);
}

BlockProperties::~BlockProperties()
{
    // Editors keep the device widget they were last given; it goes with
    // this dialog.
    QWidget *device = m_editorDialog->widgetDevice;
    // The editors live in the core and can outlast this dialog. Comparing the pointer leaves alone
    // an editor that was given another device widget. The child dialog still exists here, since
    // QObject deletes children after this body.
    for (TQDesignerCore::Editor &editor : TQDesignerCore::instance()->editors)
        if (editor.base && editor.base->deviceWidget == device)
            editor.base->deviceWidget = nullptr;
}

TQPluginBaseBlock *BlockProperties::plugin() const
{
    return qobject_cast<TQPluginBaseBlock *>(TQDesignerCore::instance()->blockPlugin(m_block));
}

int BlockProperties::show(BlockItem *block)
{
    m_block = block;
    if (!block)
        return 0;
    TQDesignerCore *core = TQDesignerCore::instance();
    // Only types of the project's own database can be opened there; a block without this data
    // counts as kind 0, because an invalid QVariant converts to 0.
    buttonEditDB->setVisible(block->data(DataStorageKind).toInt() == 0);
    m_editor = core->blockEditor(block);
    groupConfiguration->setVisible(m_editor != nullptr);

    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        load();
        // If the plug-in lists no "edit" action, a bare one with just the name is sent; otherwise
        // its listed action goes out with its flags, which pluginBlockAction() reads.
        TQPluginBase::PluginAction edit;
        edit.name = QStringLiteral("edit");
        for (const TQPluginBase::PluginAction &action :
             plugin() ? plugin()->addActions(block) : QList<TQPluginBase::PluginAction>())
            if (action.name == edit.name) {
                edit = action;
                break;
            }
        core->pluginBlockAction(block, edit);
        // This path bypasses runModal(), so the editors must be detached from the block here.
        forget();
        return 1;
    }
    return runModal();
}

void BlockProperties::load()
{
    if (!m_block)
        return;
    groupProps->hide();
    groupActions->hide();
    groupPins->hide();

    TQDatabaseStorage *storage = TQDesignerCore::instance()->getStorage(m_block);
    const auto it = storage->blockTypes.constFind(m_block->data(DataTypeId).toInt());
    // A type id that the storage does not know gives a default BlockType, so the labels show its
    // blank values and the dialog still works.
    const BlockType type = it == storage->blockTypes.cend() ? BlockType() : it.value();
    labelID->setText(QString::number(type.id));
    labelName->setText(type.name);
    labelGroup->setText(type.group_name);
    labelVendor->setText(type.vendor_name);
    labelDescription->setText(type.description);

    properties->setStorage(m_block);
    groupProps->setVisible(!properties->isEmpty());
    if (TQPluginBaseBlock *p = plugin())
        actions_->setActions(p->addActions(m_block));
    else
        actions_->clear();
    groupActions->setVisible(!actions_->isEmpty());
    pins->setBlock(m_block);
    groupPins->setVisible(!pins->isEmpty());
    // Checked last, when both the properties and the action list belong to the new block.
    actions_->check();
    m_configuration = m_block->propertyValueByName(ConfigurationProperty).toByteArray();
}

void BlockProperties::save()
{
    if (!m_block)
        return;
    properties->applyProperties();
    pins->applyProperties();
    actions_->check();
    // The one place where the configuration reaches the block: edits and imports change only
    // m_configuration, so Cancel drops them.
    m_block->addProperty(ConfigurationProperty, m_configuration, QString(), TQL::Hidden | TQL::Internal);
}

void BlockProperties::forget()
{
    // Cleared before the editors are emptied, so that a check set off meanwhile finds no block and
    // returns.
    m_block = nullptr;
    properties->setStorage(nullptr);
    pins->clear();
}

void BlockProperties::on_buttonRecreate_clicked()
{
    if (!m_block)
        return;
    TQDatabaseStorage *storage = TQDesignerCore::instance()->getStorage(m_block);
    // The editors point into the lists about to be rebuilt.
    properties->setStorage(nullptr);
    pins->clear();
    // The qualified call empties just the property part of the block; the item itself stays in the
    // scheme.
    m_block->PropertyStorage::clear();
    storage->loadBlock(m_block, true);
    storage->prepareBlock(m_block);
    // The block has already changed, so show() must report it even if the user cancels. load()
    // then also replaces m_configuration with the reloaded block's bytes.
    markChanged();
    load();
}

void BlockProperties::on_buttonEditDB_clicked()
{
    if (!m_block)
        return;
    // Saved before the signal, so that the receiver finds the block with the user's edits in it.
    save();
    emit editDatabaseBlock(m_block->data(DataTypeId).toInt());
    accept();
}

void BlockProperties::on_buttonEdit_clicked()
{
    if (!m_block || !m_editor || !m_editor->base)
        return;
    TQBlockWidgetBase *base = m_editor->base;
    base->deviceWidget = m_editorDialog->widgetDevice;
    // One editor serves all blocks of its plug-in, so the state of the block edited before has to
    // go before this one's bytes are loaded.
    base->reset();
    const bool loaded = base->load(m_configuration);
    if (!loaded) {
        // The editor would otherwise hand back its defaults in place of
        // bytes it could not read.
        QMessageBox::warning(this, QStringLiteral("TQ Architect"),
                             tr("The editor could not read the configuration of this block. It is kept "
                                "unless you change it in the editor."));
    }
    const QVariant address = m_block->propertyValueByName(QStringLiteral("id"));
    if (address.isValid())
        base->setAddress(address.toInt());
    bool edited = false;
    // Connected after load() and setAddress(), so changes signalled while those run do not count
    // as the user's.
    const QMetaObject::Connection watch = connect(base->changeNotifier, &TQBlockWidgetBaseInterface::changed,
                                                  this, [&edited] { edited = true; });
    m_editorDialog->show(m_editor);
    // The lambda refers to the local "edited"; a connection left in place would write to it after
    // this method has returned.
    disconnect(watch);
    // With bytes the editor could read, its state is always taken over. With unreadable bytes it
    // is taken only after a change: opening and closing the editor leaves m_configuration as it
    // was.
    if (loaded || edited)
        m_configuration = base->save();
}

QString BlockProperties::askFile(bool forExport)
{
    if (!m_editor || !m_editor->base)
        return QString();
    const QString extension = m_editor->base->fileExtension();
    const QString pluginName = m_editor->base->plugin ? m_editor->base->plugin->name() : QString();
    // A plug-in named "Foo" with the extension "bin" gives the filter "Foo(*.bin)".
    const QString filter = extension.isEmpty() ? QStringLiteral("All(*)")
                                               : QStringLiteral("%1(*.%2)").arg(pluginName, extension);
    const QString path =
        forExport ? QFileDialog::getSaveFileName(this, tr("Export"), m_lastFilePath, filter, nullptr, {})
                  : QFileDialog::getOpenFileName(this, tr("Import"), m_lastFilePath, filter, nullptr, {});
    // Import and export share the remembered path; cancelling keeps the earlier one.
    if (!path.isEmpty())
        m_lastFilePath = path;
    return path;
}

void BlockProperties::on_buttonImport_clicked()
{
    if (!m_block)
        return;
    const QString path = askFile(false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Import"), tr("Can`t open file \"%1\"!").arg(path));
        return;
    }
    // Taken as it is, without asking the editor; whether it can read the bytes shows at the next
    // "Edit ...".
    m_configuration = file.readAll();
}

void BlockProperties::on_buttonExport_clicked()
{
    if (!m_block)
        return;
    const QString path = askFile(true);
    if (path.isEmpty())
        return;
    // Written beside and renamed over the old file, so a failed write
    // leaves an earlier export whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        QMessageBox::critical(this, tr("Export"), tr("Can`t open file \"%1\"!").arg(path));
        return;
    }
    if (file.write(m_configuration) != m_configuration.size() || !NBSaveFile::commit(file)) {
        file.cancelWriting();
        QMessageBox::critical(this, tr("Export"), tr("Can`t write \"%1\"!").arg(path));
    }
}

void BlockProperties::on_properties_resetStorageRequest(PropertyStorage *defaults)
{
    if (!m_block || !defaults)
        return;
    // The cast copies only the property part of the type's source block. Without a source block
    // the defaults stay as the caller passed them.
    if (const BlockItem *source = TQDesignerCore::instance()->getStorage(m_block)->srcBlock(m_block))
        *defaults = static_cast<const PropertyStorage &>(*source);
}

void BlockProperties::on_actions__checkRequest(TQPluginBase::PluginAction action, bool *enabled)
{
    TQPluginBaseBlock *p = plugin();
    if (!m_block || !p || !enabled)
        return;
    const bool apply = action.flags & TQPluginBase::ApplyProperties;
    PropertyStorage kept;
    if (apply) {
        // The plug-in judges the values being typed; the block gets them
        // back as stored.
        kept = *m_block;
        properties->applyProperties();
    }
    *enabled = p->checkAction(m_block, action);
    // Undoes the trial applyProperties() above, so a mere check leaves the block's stored
    // properties unchanged.
    if (apply)
        static_cast<PropertyStorage &>(*m_block) = kept;
}

void BlockProperties::runPluginAction(const TQPluginBase::PluginAction &action)
{
    TQDesignerCore::instance()->pluginBlockAction(m_block, action);
}
