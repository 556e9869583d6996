#pragma once
// A host of block-editor windows for tests and harnesses, doing what the
// system designer and the device workbench do with a block plug-in's
// editor: createEditor(), the plug-in and the host's device connection
// widget handed to it, the widget's opened, closed and readed
// notifications forwarded, the session loaded before the editor shows and
// saved when it goes. The device bar sits above the editor in one window.
//
// GUI thread. The host owns the editor (until closeEditor) and the device
// connection widget, which outlives the editor.

#include <device_widget/devicewidget.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpluginbase.h>

#include <QVBoxLayout>
#include <QWidget>

class BlockEditorHost : public QWidget
{
public:
    explicit BlockEditorHost(TQPluginBaseBlock *plugin, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_device(new DeviceWidget(this))
        , m_editor(plugin->createEditor())
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_device);
        if (!m_editor)
            return;
        m_editor->plugin = plugin;
        m_editor->deviceWidget = m_device;
        QObject::connect(m_device, &DeviceWidget::opened, this, [this] {
            if (m_editor)
                m_editor->deviceOpened();
        });
        QObject::connect(m_device, &DeviceWidget::closed, this, [this] {
            if (m_editor)
                m_editor->deviceClosed();
        });
        QObject::connect(m_device, &DeviceWidget::readed, this, [this](const QByteArray &data) {
            if (m_editor)
                m_editor->deviceReaded(data);
        });
        m_editor->loadSession();
        layout->addWidget(m_editor->widget(), 1);
    }
    ~BlockEditorHost() override { closeEditor(); }

    TQBlockWidgetBase *editor() const { return m_editor; }
    DeviceWidget *device() const { return m_device; }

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
    DeviceWidget *m_device;
    TQBlockWidgetBase *m_editor;
};
