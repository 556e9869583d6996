/*
 * Sets up the application and runs its event loop only if the window's isFirst() holds; otherwise
 * it returns 0 at once.
 */
#include "tql_studio.h"

#include <kel/keldisplay.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    // High-DPI scaling is taken only when set before the application.
    enableHighDPI();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqlstudio"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/MH_designer.png")));
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    int code = 0;
    {
        // The block destroys the window while app still exists, as widgets require.
        TqlStudio window;
        if (window.isFirst()) {
            window.showMain();
            code = app.exec();
        }
    }
    return code;
}
