/*
 * Turns a command picked in an object tree into the call text of a panel button. The factory
 * answers Designer's request for a task menu with a dialog, whose one action opens it. While it is
 * open, the tree's signals keep selectedCommand up to date. OK or a double click accepts the
 * dialog, and that runs select_ok, which asks for the arguments, builds the text and stores it.
 */
#include "tqlbuttontaskmenu.h"

#include "formproperty.h"

#include <shared/objecttree.h>
#include <shared/tqruntime.h>
#include <widgets/tqlbutton.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QVBoxLayout>

TQLButtonTaskMenuFactory::TQLButtonTaskMenuFactory(QExtensionManager *parent)
    : QExtensionFactory(parent)
{}

QObject *TQLButtonTaskMenuFactory::createExtension(QObject *object, const QString &iid, QObject *parent) const
{
    // Designer asks by interface id, so requests for other kinds of extension have to get null
    // here, even for a button.
    if (iid != QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension)))
        return nullptr;
    if (auto *button = qobject_cast<TQLButton *>(object))
        return new TQLButtonMenuExtension(button, parent);
    return nullptr;
}

TQLButtonMenuExtension::TQLButtonMenuExtension(TQLButton *button, QObject *)
    : QDialog(nullptr)
    , targetButton(button)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TQLButtonMenuExtension"));
    resize(593, 541);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    treeObjects = new ObjectTree(this);
    treeObjects->setObjectName(QStringLiteral("treeObjects"));
    verticalLayout->addWidget(treeObjects);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
    setWindowTitle(tr("Select block and command"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connects the on_treeObjects_ slots by matching their names to child object names. The tree
    // must therefore exist and be named before this call, and renaming the tree or a slot cuts the
    // link without a compile error.
    QMetaObject::connectSlotsByName(this);

    treeObjects->setFilterButtonsVisible(false);
    treeObjects->setPropertiesVisible(false);
    treeObjects->setEventsVisible(false);
    // The tree is filled once, with the dialog, and not again at each opening.
    treeObjects->create(TQRuntime::instance()->serverData.root);

    assignAction = new QAction(QStringLiteral("Assign command ..."), this);
    connect(assignAction, &QAction::triggered, this, &TQLButtonMenuExtension::action_default_triggered);
    // QDialog hides itself before it emits accepted, so the argument prompts appear after the tree
    // has closed.
    connect(this, &QDialog::accepted, this, &TQLButtonMenuExtension::select_ok);
    // Designer's factory forgets the extension with the button; the dialog
    // has no parent to take it along, so it goes by itself.
    connect(button, &QObject::destroyed, this, &QObject::deleteLater);
}

QAction *TQLButtonMenuExtension::preferredEditAction() const
{
    return assignAction;
}

QList<QAction *> TQLButtonMenuExtension::taskActions() const
{
    return {assignAction};
}

QString TQLButtonMenuExtension::argumentValue(const QString &answer)
{
    // "1,5" becomes "1.5", reads as a number and is returned with the point. "a,b" becomes "a.b",
    // which is no number, so the typed "a,b" comes back and breaksCall then refuses it.
    QString dotted = answer;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    dotted.toDouble(&ok);  // C locale, blanks around ignored
    return ok ? dotted : answer;
}

bool TQLButtonMenuExtension::breaksCall(const QString &value)
{
    return value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('('))
           || value.contains(QLatin1Char(')'));
}

void TQLButtonMenuExtension::on_treeObjects_commandDoubleClicked(TQL::Command cmd)
{
    // The command has to be stored first, because accept() leads straight into select_ok.
    selectedCommand = cmd;
    accept();
}

void TQLButtonMenuExtension::on_treeObjects_currentCommandChanged(TQL::Command cmd)
{
    selectedCommand = cmd;
}

void TQLButtonMenuExtension::action_default_triggered()
{
    exec();
}

void TQLButtonMenuExtension::select_ok()
{
    QStringList values;
    for (const QString &argument : selectedCommand.argumentNames) {
        QString value;
        // Repeats the prompt for the same argument until its value passes breaksCall.
        for (;;) {
            bool ok = false;
            const QString answer = QInputDialog::getText(this, tr("Input argument"),
                                                         tr("Input value for argument \"%1\":").arg(argument),
                                                         QLineEdit::Normal, QString(), &ok);
            if (!ok || answer.isEmpty())
                return;  // the button keeps its command
            value = argumentValue(answer);
            if (!breaksCall(value))
                break;
            QMessageBox::warning(this, tr("Input argument"),
                                 tr("A value can't hold \",\", \"(\" or \")\": the button would read it as "
                                    "another call. Please enter it again."));
        }
        values << value;
    }
    // Path "pump", name "start" and the values "1.5" and "on" give "pump.start(1.5,on)". One arg()
    // call with all three strings fills them in a single pass, so a "%1" typed in a value stays
    // plain text.
    const QString text = QStringLiteral("%1.%2(%3)")
                             .arg(selectedCommand.objectPath.join(QLatin1Char('.')), selectedCommand.name,
                                  values.join(QLatin1Char(',')));
    // The prompts run their own event loops, in which the button may have been deleted; the
    // QPointer is null then.
    if (!targetButton)
        return;
    if (!FormProperty::set(targetButton, QStringLiteral("command"), text))
        targetButton->setCommand(text);
}
