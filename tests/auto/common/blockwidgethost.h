#pragma once
// What a host program does for a block plug-in's designer window, for the
// tests of those windows: the block properties dialog of the system
// designer and the device workbench, with a real device connection widget.
//
// The host creates the window with the plug-in's createEditor(), owns it,
// sets its plugin and its device widget, routes the widget's opened(),
// closed() and readed() to deviceOpened(), deviceClosed() and
// deviceReaded(), and counts the window's changed() notices. edit() is the
// block dialog's start (reset, load of the block's "__configuration__",
// setAddress with the block's "id" when it has one), show() runs
// loadSession() and shows the device bar above the window, finish() runs
// saveSession() and returns save(), as the dialog stores it back.
//
// The device widget's local tab reaches a pty: openPort() picks the port
// by its path (listed through TQL_EXTRA_SERIAL_PORTS, which the test sets)
// and opens it. Discovery of the widget's server list stays on this host.
//
// GUI thread only. The window goes before the device widget, so a window
// that stops a reading it started still has the widget.

#include "testwait.h"
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpluginbase.h>

#include <QByteArray>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

class BlockWidgetHost : public QWidget
{
public:
    explicit BlockWidgetHost(TQPluginBaseBlock *plugin, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        NBBroadcast::setLoopbackOnlyDefault(true);
        auto *layout = new QVBoxLayout(this);
        m_device = new DeviceWidget(this);
        layout->addWidget(m_device);
        m_editor.reset(plugin->createEditor());
        if (!m_editor)
            return;
        m_editor->plugin = plugin;
        m_editor->deviceWidget = m_device;
        layout->addWidget(m_editor->widget());
        QObject::connect(m_device, &DeviceWidget::opened, this, [this] {
            m_seenOpen = true;
            m_editor->deviceOpened();
        });
        QObject::connect(m_device, &DeviceWidget::closed, this, [this] {
            m_seenOpen = false;
            m_editor->deviceClosed();
        });
        QObject::connect(m_device, &DeviceWidget::readed, this,
                         [this](const QByteArray &data) { m_editor->deviceReaded(data); });
        QObject::connect(m_editor->changeNotifier, &TQBlockWidgetBaseInterface::changed, this,
                         [this] { ++m_changes; });
    }
    ~BlockWidgetHost() override
    {
        if (m_editor)
            m_device->close();
        m_editor.reset();
    }

    bool isValid() const { return bool(m_editor); }
    TQBlockWidgetBase *editor() const { return m_editor.get(); }
    QWidget *window() const { return m_editor ? m_editor->widget() : nullptr; }
    DeviceWidget *deviceWidget() const { return m_device; }
    // The window's changed() notices so far.
    int changes() const { return m_changes; }
    void resetChanges() { m_changes = 0; }

    // The block dialog's start: an empty configuration, then the block's.
    void edit(const QByteArray &configuration, std::optional<int> id = std::nullopt)
    {
        m_editor->reset();
        m_editor->load(configuration);
        if (id)
            m_editor->setAddress(*id);
    }
    void showEditor()
    {
        m_editor->loadSession();
        show();
    }
    QByteArray finish()
    {
        m_editor->saveSession();
        hide();
        return m_editor->save();
    }

    // Opens the local port at path and waits until the window was told;
    // false when that did not happen in time.
    bool openPort(const QString &path, int timeoutMs = 5000)
    {
        return waitUntil(
            [&] {
                if (!m_device->isOpened())
                    m_device->open(path);
                return m_device->isOpened() && m_seenOpen;
            },
            timeoutMs);
    }
    // Closes the port and waits until the window was told.
    bool closePort(int timeoutMs = 5000)
    {
        m_device->close();
        return waitUntil([&] { return !m_seenOpen; }, timeoutMs);
    }

private:
    DeviceWidget *m_device;
    std::unique_ptr<TQBlockWidgetBase> m_editor;
    int m_changes = 0;
    bool m_seenOpen = false;  // the window got opened() and no closed() since
};
