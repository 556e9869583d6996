// A script plug-in as the service plug-ins are built: its object
// description (a command with arguments, an event, a property, a child
// object) and slots and signals of its own, which scripts reach under its
// name "Mailer".
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

namespace {

class MailerPlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("Mailer"); }
    QString description() const override { return QStringLiteral("Sends mail"); }
    QString version() const override { return QStringLiteral("2.1"); }

    TQL::Object createObject() override
    {
        TQL::Object object;
        object.text = QStringLiteral("Mail service");
        TQL::Command send;
        send.comment = QStringLiteral("Send a mail");
        object.addCommand(QStringLiteral("send"), {QStringLiteral("to"), QStringLiteral("text")}, send);
        TQL::Command received;
        received.comment = QStringLiteral("A mail came in");
        object.addEvent(QStringLiteral("received"), {QStringLiteral("from")}, received);
        object.addProperty(QStringLiteral("server"), QStringLiteral("mail.example.org"));
        TQL::Object outbox;
        outbox.text = QStringLiteral("Outgoing mail");
        outbox.addCommand(QStringLiteral("flush"), TQL::Command());
        object.addObject(QStringLiteral("Outbox"), outbox);
        return object;
    }

public slots:
    void notify(QString text) { Q_UNUSED(text) }

signals:
    void delivered(QString to);
};

}  // namespace

TQL_PLUGIN(MailerPlugin)

#include "scriptplugin.moc"
