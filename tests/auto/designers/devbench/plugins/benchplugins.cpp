// The workbench tests' block plug-ins: "Alpha", whose editor is a main
// window with a dock and a menu, keeps "abc" documents byte for byte and
// talks to its device; "Beta" claims "ABC" with a plain widget; "Gamma" has
// no editor. Alpha's window shows what it went through: the document
// ("alphaText"), the device notices ("alphaLog": "opened", "closed",
// "session loaded", "session saved", "reset", "calibrated" for its menu's
// "Calibrate", Ctrl+K) and the bytes read
// ("alphaReceived", in hex); an edit makes the document the text as
// Latin-1; its "alphaSend" line writes to the device when
// "alphaSendButton" is clicked. A document holding "refuse" is not loaded.
#include <device_widget/devicewidget.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class AlphaEditor : public QMainWindow, public TQBlockWidgetBase
{
public:
    AlphaEditor()
    {
        setObjectName(QStringLiteral("AlphaEditor"));
        auto *central = new QWidget;
        central->setObjectName(QStringLiteral("alphaCentral"));
        auto *layout = new QVBoxLayout(central);
        m_text = new QPlainTextEdit;
        m_text->setObjectName(QStringLiteral("alphaText"));
        m_received = new QPlainTextEdit;
        m_received->setObjectName(QStringLiteral("alphaReceived"));
        m_send = new QLineEdit;
        m_send->setObjectName(QStringLiteral("alphaSend"));
        auto *button = new QPushButton(QStringLiteral("Send"));
        button->setObjectName(QStringLiteral("alphaSendButton"));
        layout->addWidget(m_text);
        layout->addWidget(m_received);
        layout->addWidget(m_send);
        layout->addWidget(button);
        setCentralWidget(central);
        auto *dock = new QDockWidget(QStringLiteral("Alpha log"), this);
        dock->setObjectName(QStringLiteral("alphaDock"));
        m_log = new QListWidget;
        m_log->setObjectName(QStringLiteral("alphaLog"));
        dock->setWidget(m_log);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        QMenu *menu = menuBar()->addMenu(QStringLiteral("Alpha tools"));
        menu->setObjectName(QStringLiteral("menuAlpha"));
        QAction *calibrate = menu->addAction(QStringLiteral("Calibrate"));
        calibrate->setObjectName(QStringLiteral("actionCalibrate"));
        calibrate->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        QObject::connect(calibrate, &QAction::triggered, m_log,
                         [this] { m_log->addItem(QStringLiteral("calibrated")); });
        QObject::connect(m_text, &QPlainTextEdit::textChanged, changeNotifier, [this] {
            if (m_loading)
                return;
            m_document = m_text->toPlainText().toLatin1();
            emit changeNotifier->changed();
        });
        QObject::connect(button, &QPushButton::clicked, this, [this] {
            if (deviceWidget)
                deviceWidget->write(m_send->text().toUtf8());
        });
    }

    QString fileExtension() const override { return QStringLiteral("abc"); }
    void reset() override
    {
        setText(QByteArray());
        m_log->addItem(QStringLiteral("reset"));
    }
    bool load(QByteArray data) override
    {
        if (data.contains("refuse"))
            return false;
        setText(data);
        return true;
    }
    QByteArray save() const override { return m_document; }
    void loadSession() override { m_log->addItem(QStringLiteral("session loaded")); }
    void saveSession() override { m_log->addItem(QStringLiteral("session saved")); }
    void deviceOpened() override
    {
        m_log->addItem(QStringLiteral("opened"));
        if (deviceWidget)
            deviceWidget->startRead();
    }
    void deviceClosed() override { m_log->addItem(QStringLiteral("closed")); }
    void deviceReaded(QByteArray data) override
    {
        m_received->moveCursor(QTextCursor::End);
        m_received->insertPlainText(QString::fromLatin1(data.toHex()));
    }
    QWidget *widget() override { return this; }

private:
    void setText(const QByteArray &data)
    {
        m_document = data;
        m_loading = true;
        m_text->setPlainText(QString::fromLatin1(data));
        m_loading = false;
    }

    QPlainTextEdit *m_text;
    QPlainTextEdit *m_received;
    QLineEdit *m_send;
    QListWidget *m_log;
    QByteArray m_document;
    bool m_loading = false;
};

class BetaEditor : public QLabel, public TQBlockWidgetBase
{
public:
    BetaEditor()
        : QLabel(QStringLiteral("Beta"))
    {
        setObjectName(QStringLiteral("BetaEditor"));
    }
    QString fileExtension() const override { return QStringLiteral("ABC"); }
    QByteArray save() const override { return QByteArrayLiteral("beta"); }
    QWidget *widget() override { return this; }
};

class AlphaPlugin : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("Alpha"); }
    TQBlockWidgetBase *createEditor() override { return new AlphaEditor; }
};

class BetaPlugin : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("Beta"); }
    TQBlockWidgetBase *createEditor() override { return new BetaEditor; }
};

class GammaPlugin : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("Gamma"); }
};

}  // namespace

TQL_PLUGIN(AlphaPlugin, BetaPlugin, GammaPlugin)
