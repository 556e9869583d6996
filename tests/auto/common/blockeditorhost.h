#pragma once
// A host of block-editor windows for tests, harnesses and benchmarks, doing
// what the system designer's block dialog and the device workbench do with
// a block plug-in's editor: createEditor(), the plug-in and the host's
// device connection widget handed to it, the widget's opened(), closed()
// and readed() forwarded to deviceOpened(), deviceClosed() and
// deviceReaded(), the window's changed() notices counted, the session
// loaded before the editor shows and saved when it goes. The device bar
// sits above the editor in one window.
//
// edit() is the block dialog's start (reset, load of the block's
// "__configuration__", setAddress with the block's "id" when it has one);
// finish() saves the session and returns save(), as the dialog stores it
// back. openPort() opens the device widget's local port by its path (a pty
// listed through TQL_EXTRA_SERIAL_PORTS, which the test sets) and waits
// until the editor was told.
//
// Its device widget's discovery stays on this host (loopback only).
//
// GUI thread. The host owns the editor (until closeEditor) and the device
// connection widget, which outlives the editor, so an editor that stops a
// reading it started still has the widget.

#include "testwait.h"
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpluginbase.h>

#include <QByteArray>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

class BlockEditorHost : public QWidget
{
public:
    explicit BlockEditorHost(TQPluginBaseBlock *plugin, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        NBBroadcast::setLoopbackOnlyDefault(true);
        m_device = new DeviceWidget(this);
        m_editor = plugin->createEditor();
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_device);
        if (!m_editor)
            return;
        m_editor->plugin = plugin;
        m_editor->deviceWidget = m_device;
        QObject::connect(m_device, &DeviceWidget::opened, this, [this] {
            m_seenOpen = true;
            if (m_editor)
                m_editor->deviceOpened();
        });
        QObject::connect(m_device, &DeviceWidget::closed, this, [this] {
            m_seenOpen = false;
            if (m_editor)
                m_editor->deviceClosed();
        });
        QObject::connect(m_device, &DeviceWidget::readed, this, [this](const QByteArray &data) {
            if (m_editor)
                m_editor->deviceReaded(data);
        });
        QObject::connect(m_editor->changeNotifier, &TQBlockWidgetBaseInterface::changed, this,
                         [this] { ++m_changes; });
        m_editor->loadSession();
        layout->addWidget(m_editor->widget(), 1);
    }
    ~BlockEditorHost() override
    {
        if (m_editor)
            m_device->close();
        closeEditor();
    }

    bool isValid() const { return m_editor != nullptr; }
    TQBlockWidgetBase *editor() const { return m_editor; }
    QWidget *window() const { return m_editor ? m_editor->widget() : nullptr; }
    DeviceWidget *device() const { return m_device; }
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
    // The block dialog's end: the session saved, the configuration to store.
    QByteArray finish()
    {
        m_editor->saveSession();
        hide();
        return m_editor->save();
    }

    // Opens the local port at path and waits until the editor was told;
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
    // Closes the port and waits until the editor was told.
    bool closePort(int timeoutMs = 5000)
    {
        m_device->close();
        return waitUntil([&] { return !m_seenOpen; }, timeoutMs);
    }

    // What the host does when the editor's window closes: the session is
    // saved and the editor goes, whatever it is doing.
    void closeEditor()
    {
        if (!m_editor)
            return;
        m_editor->saveSession();
        delete m_editor;
        m_editor = nullptr;
    }

private:
    DeviceWidget *m_device = nullptr;
    TQBlockWidgetBase *m_editor = nullptr;
    int m_changes = 0;
    bool m_seenOpen = false;  // the editor got opened() and no closed() since
};
