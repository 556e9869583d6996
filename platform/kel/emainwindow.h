#pragma once
// Main window of the toolkit's programs: a QMainWindow whose layout (window
// geometry, docks and toolbars) and whose tool widgets' session states are
// kept in a session file between runs.
//
// A tool widget takes part when it has the slots sessionSave(QByteArray*)
// and sessionLoad(QByteArray*); its bytes are kept under its object name.
// Session keys: "<window>/geometry", "<window>/state" and
// "<window>/<widget>" (object names).

#include "sessionmanager.h"
#include <kel/kel_export.h>

#include <QDockWidget>
#include <QMainWindow>

class KEL_EXPORT EMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit EMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EMainWindow() override;

    SessionManager &session() { return m_session; }
    void setSessionFile(const QString &fileName) { m_session.setFileName(fileName); }

    // Reads the session file and applies what it holds for this window;
    // false when there is no file or nothing for this window.
    bool loadSession();
    // Stores this window's layout and tool states and writes the file.
    bool saveSession();
    // Forgets every kept value (the file stays as written).
    void clearSession() { m_session.clear(); }

private:
    QList<QObject *> sessionWidgets() const;

    SessionManager m_session;
};

class KEL_EXPORT EDockWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit EDockWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit EDockWidget(const QString &title, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
};
