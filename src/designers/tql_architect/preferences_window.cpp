/*
 * Holds the defaults of the preferences file in one table and carries the file's values into the
 * designer core. complete() fills in what the file lacks and applyToCore() reads it; the property
 * lists have no fallback in applyToCore(), unlike the two folders, so complete() belongs first.
 * The dialog edits through nbConfigWidget alone and does not call either of them.
 */
#include "preferences_window.h"

#include "architect_resources.h"

#include "core.h"

#include <kel/qnbconfig.h>

#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

// One row of the table below. The type code goes to setValue() as it stands, and the value is text
// even for a number, such as "64" for the history limit.
struct Default
{
    const char *key;
    const char *type;
    const char *value;
};

// In the order in which they are completed and applied.
const Default defaults[] = {
    {"projects dir", "s", "$documents/TQ_Architect/projects"},
    {"database dir", "s", "TQ_Databases"},
    {"default project properties", "l", "name(s)%|%owner(s)%|%address(s)%|%key(s)"},
    {"default block properties", "l", "id(n)%|%name(s)%|%comment(s)"},
    {"default bus properties", "l", "name(s)%|%comment(s)%|%length(f)"},
    {"default pin properties", "l", ""},
    {"trace cross buses", "b", "1"},
    {"block animation", "b", "1"},
    {"view animation", "b", "1"},
    {"history limit", "n", "64"},
};

QList<PropertyStorage::Property> propertyList(const QNBConfig &config, const QString &key)
{
    // Empty parts are kept: the core drops the items that name nothing.
    return TQDesignerCore::parseDefaultProperties(
        config.value(key).split(QNBConfig::ListSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive));
}

}  // namespace

TQDesignerPreferences::TQDesignerPreferences(QWidget *parent)
    : QDialog(parent)
{
    initArchitectResources();
    setupUi(this);
    nbConfigWidget->header()->setDefaultSectionSize(250);
}

void TQDesignerPreferences::complete(QNBConfig &config)
{
    for (const Default &entry : defaults) {
        const QString key = QString::fromLatin1(entry.key);
        if (config.hasEntry(key))
            continue;
        // A failed write is only logged; the loop goes on with the remaining entries.
        if (!config.setValue(key, QString::fromLatin1(entry.value), QString::fromLatin1(entry.type), true))
            qWarning().noquote() << "[TQDesignerPreferences::complete] Error: cannot write" << key << "to"
                                 << config.fileName();
    }
}

void TQDesignerPreferences::applyToCore(const QNBConfig &config)
{
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setProjectsDir(
        config.value(QStringLiteral("projects dir"), QStringLiteral("$documents/TQ_Architect/projects")));
    core->setDatabasesDir(config.value(QStringLiteral("database dir"), QStringLiteral("TQ_Databases")));
    core->defaultProjectProperties = propertyList(config, QStringLiteral("default project properties"));
    core->defaultBlockProperties = propertyList(config, QStringLiteral("default block properties"));
    core->defaultBusProperties = propertyList(config, QStringLiteral("default bus properties"));
    core->defaultPinProperties = propertyList(config, QStringLiteral("default pin properties"));
    // Must follow the assignment of the project list above, which would otherwise replace what the
    // core adds here.
    PropertyStorage project(core->defaultProjectProperties);
    TQDesignerCore::actualizeProjectProperties(project);
    core->defaultProjectProperties = project.toList();
}

void TQDesignerPreferences::accept()
{
    // Written before the base class ends the dialog, so the write has been done by the time
    // accepted() is sent.
    nbConfigWidget->write();
    QDialog::accept();
}

void TQDesignerPreferences::reject()
{
    nbConfigWidget->parse();
    nbConfigWidget->buildTree();
    QDialog::reject();
}

void TQDesignerPreferences::keyPressEvent(QKeyEvent *event)
{
    // The base class is not called, because QDialog turns Escape into reject() and Enter into a
    // click of the default button.
    event->ignore();
}
