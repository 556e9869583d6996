#pragma once
// The Qt Designer runs that the project designer starts, and what each
// needs: the suite's Designer collections on its plug-in path, and its
// hand-off files for as long as it may read them.
//
// Plug-in path: Designer finds collections in the "designer" folder of
// each entry of QT_PLUGIN_PATH. The suite's lie in "plugins/designer" of
// the build tree (above the program's folder) and, installed, in
// TQL_DESIGNER_PLUGIN_ROOT (relative to the program's folder) followed by
// "/designer"; the folders of those that exist come first, what the
// environment held follows.
//
// Hand-off files: the one beside the form ("_ui_config_", for Designers
// that look only in their working folder) and the private one that
// TQL_UI_CONFIG names. Designer reads its hand-off as its plug-ins start,
// so both are removed once its process has ended (polled every second);
// the one beside the form only while it still holds what this run wrote
// and no other run of this program uses it. When this program ends first,
// the file beside the form goes with it (a Designer that has the private
// hand-off does not read it); the private folder is left for Designer, and
// a later run removes it once it is stale (DesignerHandOff::StaleSeconds).
//
// GUI thread only. The one instance belongs to the application object.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

class DesignerRuns : public QObject
{
    Q_OBJECT

public:
    static DesignerRuns *instance();
    ~DesignerRuns() override;

    // The folders whose "designer" folder holds the suite's collections,
    // for this program (build tree or install), each once.
    static QStringList pluginRoots();
    // The environment with those folders first on QT_PLUGIN_PATH.
    static QProcessEnvironment withPluginPath(QProcessEnvironment environment);

    // A started run: its process, the hand-off beside the form (and the
    // bytes written there) and the private hand-off (either may be empty).
    void add(qint64 pid, const QString &beside, const QByteArray &written, const QString &privateHandOff);
    int count() const { return m_runs.size(); }

private:
    struct Run
    {
        qint64 pid;
        QString beside;
        QByteArray written;
        QString privateHandOff;
    };

    explicit DesignerRuns(QObject *parent);
    void poll();
    // The run's process has ended: its files go, the one beside the form
    // unless another running run uses it.
    void finish(const Run &run);
    // The file beside the form, when it still holds what the run wrote.
    static void removeBeside(const Run &run);

    QList<Run> m_runs;
    QTimer m_poll;
};
