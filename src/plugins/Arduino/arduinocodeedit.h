#pragma once
// The sketch editor's code widget: the toolkit's code editor with the
// Arduino colouring on its document and completion from fixed word tables
// of the language (never from the sketch's own declarations). With no
// scope before the cursor it offers keywords, types, constants, functions
// and classes; after Serial, Serial1, Serial2 or Serial3 the serial port's
// members, after EEPROM the EEPROM's; nothing after anything else. The
// group icons are the script editor's.

#include "arduinohighlighter.h"

#include <kel/qcodeedit.h>

#include <QStringList>

class ArduinoCodeEdit : public QCodeEdit
{
    Q_OBJECT

public:
    enum Group { Keywords = 0, Types = 1, Classes = 2, Constants = 3, Namespaces = 4, Functions = 5 };

    explicit ArduinoCodeEdit(QWidget *parent = nullptr);
    ~ArduinoCodeEdit() override;

    QList<ACGroup> autoCompletitionList(const QStringList &scope, const QString &written) const override;
    ArduinoHighlighter *highlighter() const { return sketchHighlighter; }

private:
    static QList<ACEntry> matching(const QStringList &words, const QString &written);

    ArduinoHighlighter *sketchHighlighter;
    QStringList acKeywords;
    QStringList acTypes;
    QStringList acConstants;
    QStringList acFunctions;
    QStringList acClasses;
    QStringList acNamespaces;
    QStringList acSerialMembers;
    QStringList acEepromMembers;
};
