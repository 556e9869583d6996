#pragma once
// The test panel form and its resource package, and one panel (window and
// remote client) as the program builds it.

#include <common/testfiles.h>
#include <panor/panorwindowbase.h>
#include <panor/remoteclient.h>

#include <QStackedWidget>

inline QByteArray panelForm()
{
    return TestFiles::readFixture(TestFiles::dataFile(QStringLiteral("panel.ui")));
}

inline QByteArray panelResources()
{
    return TestFiles::readFixture(QStringLiteral(PANEL_RCC));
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
