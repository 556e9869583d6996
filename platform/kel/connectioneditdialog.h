#pragma once
// The modal editor of a connection model: the model's name and its devices
// (name and full path) in a table the user edits, added to and removed
// from. The model itself lives in a ConnectionEdit builder that the dialog
// owns; the form shows it and writes back into it only when the user
// accepts, so a cancelled run leaves the model as it was. Packet filters are
// not edited here; they are kept, following renamed devices and dropping
// removed ones.

#include "connectionedit.h"
#include <kel/kel_export.h>

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

class KEL_EXPORT ConnectionEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectionEditDialog(QWidget *parent = nullptr);

    // Takes a model text into the builder and the form. A damaged text
    // logs an error line and leaves both empty (false).
    bool setModel(const QByteArray &model);
    // The model text as last set or accepted.
    QByteArray model() const { return m_edit.model(); }

    // The builder behind the form. Changes made through it directly show in
    // the form after refresh(); the dialog's own calls below refresh it.
    ConnectionEdit *connectionEdit() { return &m_edit; }
    const ConnectionEdit *connectionEdit() const { return &m_edit; }
    QString name() const { return m_edit.name(); }
    void setName(const QString &name);
    void addDevice(const QString &name, const QString &fullPath);
    QString configuration() const { return m_edit.configuration(); }
    // Shows the builder's model again, dropping edits not accepted.
    void refresh();

    // Checks the form (every device named, no name twice, every path of
    // the form "prefix://fields"); a fault is shown in a warning box and
    // the dialog stays open. Otherwise the form becomes the model.
    void accept() override;
    void reject() override;

private:
    void addRow();
    void removeRow();
    int appendRow(const QString &name, const QString &fullPath, const QString &originalName);
    QString checkForm(int *row, int *column) const;
    void applyForm();

    ConnectionEdit m_edit;
    QLineEdit *m_name;
    QTableWidget *m_devices;
    QToolButton *m_add;
    QToolButton *m_remove;
    QDialogButtonBox *m_buttons;
};
