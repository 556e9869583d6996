#pragma once
// Main window base of the designer programs: one instance per user and
// title (a later start hands its command line to the running window and
// ends), the command line shared by the designers ("-d" device, "-a"
// address, the first plain argument opened) and the about window's rows.
//
// The hooks setAddress, setDevice and procArguments do nothing by default,
// so a program that keeps them ignores "-d" and "-a".
//
// A program may make its single-instance object itself, before any window,
// so that a later start ends without building one; the window of the
// first start then answers the object's messages.

#include <designer_tools/tql_designer_tools_export.h>
#include <kel/emainwindow.h>

#include <QByteArray>
#include <QStringList>

class QSingleApplication;

class TQL_DESIGNER_TOOLS_EXPORT DesignerMainWindow : public EMainWindow
{
    Q_OBJECT

public:
    // Which documents a command line opens: the first plain argument, or
    // each in turn (the last that loads stays open).
    enum DocumentArguments { FirstDocument, EveryDocument };

    explicit DesignerMainWindow(const QString &title, QWidget *parent = nullptr);
    // With the program's single-instance object (not owned, the first
    // instance's): the window is named name and keeps its session in
    // sessionFile.
    DesignerMainWindow(QSingleApplication *single, const QString &name, const QString &sessionFile,
                       DocumentArguments documents, QWidget *parent = nullptr);
    ~DesignerMainWindow() override;

    // Whether this process holds the single-instance key of the title.
    bool isFirst() const;
    // Shows the window and applies the program's own command line.
    void showMain();
    // Opens a file through the load hook.
    void loadFile(const QString &path);
    // Walks an argument list (index 0 is the program); in the asking form
    // only tells whether the list names a file to open.
    bool procArgs(const QStringList &arguments, bool ask);

    virtual void setAddress(int address);
    virtual void setDevice(const QString &device);
    virtual void procArguments(const QStringList &arguments);

    // The question asked before a file named by a later start is opened;
    // tests answer it through their box answerer.
    static QString openNewFileQuestion() { return tr("Open new file?"); }

public slots:
    void unchange();
    void showAbout();

private slots:
    void anotherAppMessage(QByteArray data);

private:
    void initAbout();

    QSingleApplication *m_single;
    DocumentArguments m_documents = FirstDocument;
};
