/*
 * Fills a tree with one row per connected client. The constructor registers the image resources,
 * looks up the meta enums and loads an icon per system; set() uses them to turn each client's
 * numbers into key names. Columns are addressed by fixed index, so they must agree with those of
 * the form set up here.
 */
#include "clientslist.h"

#include "monitorviews_p.h"
#include "ui_clientslist.h"
#include <neb/nbstring.h>
#include <shared/tqserver.h>

namespace {

QMetaEnum enumOf(const QMetaObject &holder, const char *name)
{
    // An unknown name gives index -1 and with it an invalid QMetaEnum, which has no keys, so the
    // views show empty text instead of failing.
    return holder.enumerator(holder.indexOfEnumerator(name));
}

// The key of a value, empty when the value has none.
QString keyOf(const QMetaEnum &e, int value)
{
    return QString::fromLatin1(e.valueToKey(value));
}

}  // namespace

// Stands outside any namespace because Q_INIT_RESOURCE does not work inside one. It must run
// before an icon path is looked up.
void initMonitorViewResources()
{
    Q_INIT_RESOURCE(monitorviews);
}

ClientsList::ClientsList(QWidget *parent)
    : QTreeWidget(parent)
    , m_ui(new Ui_ClientsList)
{
    initMonitorViewResources();
    m_ui->setupUi(this);
    m_osTypes = enumOf(TQPlatform::staticMetaObject, "OSType");
    m_roles = enumOf(TQServer::staticMetaObject, "ClientRole");
    m_channels = enumOf(TQNetworkTypes::staticMetaObject, "ChannelType");
    for (int i = 0; i < m_osTypes.keyCount(); ++i)
        m_osIcons.insert(m_osTypes.value(i),
                         MonitorViews::iconIfPresent(
                             QStringLiteral(":/icons/OS-%1.png").arg(QLatin1String(m_osTypes.key(i)))));
}

// Defined here because unique_ptr needs the complete Ui_ClientsList to delete it.
ClientsList::~ClientsList() = default;

void ClientsList::set(const NBVector<ServerClientInfo> &clients)
{
    MonitorViews::setRowCount(this, clients.size());
    for (int i = 0; i < clients.size(); ++i) {
        const ServerClientInfo &c = clients.at(i);
        QTreeWidgetItem *row = topLevelItem(i);
        // A system without an entry yields a null icon, which also clears what a reused row showed
        // before.
        row->setIcon(0, m_osIcons.value(c.os));
        row->setText(0, QStringLiteral("%1 (%2)").arg(keyOf(m_osTypes, c.os), c.osVersion));
        row->setText(1, c.arch);
        row->setText(2, c.hostname);
        // Eight hex digits, padded with zeros: 0x1A2B shows as 00001a2b.
        row->setText(3, QStringLiteral("%1").arg(c.id, 8, 16, QLatin1Char('0')));
        // Every role key starts with "Role".
        row->setText(4, keyOf(m_roles, c.role).mid(4));
        row->setText(5, keyOf(m_channels, c.channelType));
        row->setText(6, c.ip);
        row->setText(7, c.connectedTime.toString(Qt::TextDate));
        row->setText(8, NBString::readableSize(c.bytesSent));
        row->setText(9, NBString::readableSize(c.bytesReceived));
        row->setText(10, c.sendSpeed);
        row->setText(11, c.receiveSpeed);
    }
    viewport()->update();
}
