#pragma once
// The test panel form and its resource package, and one panel (window and
// remote client) as the program builds it.

#include <panor/panorwindowbase.h>
#include <panor/remoteclient.h>

#include <QFile>
#include <QStackedWidget>

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test fixture %s missing", qPrintable(path));
    return file.readAll();
}

inline QByteArray panelForm()
{
    return readFile(qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + "/data/panel.ui");
}

inline QByteArray panelResources()
{
    return readFile(QStringLiteral(PANEL_RCC));
}

struct Panel
{
    Panel()
        : client(&window)
    {
        QObject::connect(&client, &RemoteClient::packageReady, &window, &PanorWindowBase::packageReady);
        window.resize(480, 400);
        window.show();
    }
    int page() const { return window.currentPage(); }
    template <class W>
    W *find(const char *name) const
    {
        return window.currentForm() ? window.currentForm()->findChild<W *>(QLatin1String(name)) : nullptr;
    }
    PanorWindowBase window;
    RemoteClient client;
};
