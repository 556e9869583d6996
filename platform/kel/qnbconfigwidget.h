#pragma once
// Tree editor of a configuration text (QNBConfig): one row per entry of the
// dotted-name tree with its name, value, type and comment (also the row's
// tool tip). Only values are edited, and only with editValues: names,
// types and comments stay as the file has them. Edits stay in the tree
// until write() puts them into the configuration and its file, entry by
// entry, so the file changes only in the lines of edited entries.
//
// The widget does not own the configuration; whoever sets it keeps it alive
// while the widget shows it (or sets another, or none).

#include <QSet>
#include <QTreeWidget>
#include <kel/kel_export.h>

class QNBConfig;

class KEL_EXPORT QNBConfigWidget : public QTreeWidget
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, ValueColumn = 1, TypeColumn = 2, CommentColumn = 3 };

    // editValues: values may be edited, and the type column is hidden.
    // Without it the tree is a read-only view that shows the types. A form
    // builds it with its parent only: an editor, the configuration set later.
    explicit QNBConfigWidget(QWidget *parent = nullptr, QNBConfig *config = nullptr, bool editValues = true);

    QNBConfig *config() const { return m_config; }
    // Shows that configuration (null: none); unsaved edits are dropped.
    void setQNBConfig(QNBConfig *config);
    bool editValues() const { return m_editValues; }
    // Full names of the entries edited since the tree was built or written.
    QStringList editedEntries() const;

public slots:
    // Puts the edited values into the configuration and writes its file
    // when it is open for writing; false when there is no configuration,
    // an entry is refused or the file cannot be written.
    bool write();
    // Reads the configuration's file again (the tree is not rebuilt).
    // False without a configuration or when the file cannot be read.
    bool parse();
    // Fills the tree from the configuration; unsaved edits are dropped.
    void buildTree();

private:
    void itemEdited(QTreeWidgetItem *item, int column);

    QNBConfig *m_config = nullptr;
    bool m_editValues;
    bool m_building = false;
    QSet<QString> m_edited;
};
