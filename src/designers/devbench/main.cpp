/*
 * Starts the workbench as a single instance: a later start passes its arguments to the first one
 * and exits.
 */
#include "tql_devbench.h"

#include <kel/keldisplay.h>
#include <kel/qsingleapplication.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    // High-DPI scaling is taken only when set before the application.
    enableHighDPI();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tql_devbench"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QSingleApplication single(QStringLiteral("qapp"));
    if (!single.isFirst()) {
        single.sendMessage(QSingleApplication::encodeArguments(QCoreApplication::arguments()));
        return 0;
    }
    int code = 0;
    {
        // The block ends the window before `single`, to which it holds a pointer, and before the
        // application.
        TqlDevbench window(&single);
        window.showMain();
        code = app.exec();
    }
    return code;
}
