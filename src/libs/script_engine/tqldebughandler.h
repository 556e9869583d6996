#pragma once
// The process-wide Qt message handler of the script runtime. Every Qt message
// goes to the platform's console output, its text as it stands (under
// systemd with the journal priority its words, type or category give, see
// NBCout); messages of the category "qml" (what scripts print through the
// built-in console) are also re-emitted as printed, which the script engine
// host shows in its log view.
//
// Installing it replaces Qt's previous handler for the rest of the process;
// the previous one is not called.

#include <QObject>
#include <QString>
#include <script_engine/tql_script_engine_export.h>

class TQL_SCRIPT_ENGINE_EXPORT TQLDebugHandler : public QObject
{
    Q_OBJECT

public:
    // The one instance, created (and installed) on the first call.
    static TQLDebugHandler *instance();

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

signals:
    // Emitted on the thread that wrote the message.
    void printed(QString msg);

private:
    TQLDebugHandler();
    ~TQLDebugHandler() override;
};
