/*
 * Runs one request and its answer at a time over the window's device widget, and sets up the
 * extractor that cuts the frames of continuous reading. A request passes through exchange(): an
 * optional discard, sendFrame(), receive() and checkPacket(), with an empty array for any failure
 * on the way. While the device widget's continuous reading is on, its local reads return nothing,
 * so requests to a local port need it stopped.
 */
#include "moduleexchange.h"

#include <device_widget/devicewidget.h>
#include <shared/tqblockwidgetbase.h>
#include <widgets/tqlbutton.h>

#include <QDebug>
#include <QMainWindow>

namespace {

constexpr int DefaultTimeout = -1;  // the device widget's read time-out

}  // namespace

// Outside the anonymous namespace: the resource's initialiser is a global.
static void initResources()
{
    // Before the window's form is set up: its buttons' icons are here.
    Q_INIT_RESOURCE(moduledesigner);
}

ModuleExchange::ModuleExchange(ModuleFrame::Family family, TQBlockWidgetBase *window, const char *className)
    : m_family(family)
    , m_window(window)
    , m_className(className)
{
    initResources();
    const ModuleFrame::FamilyInfo info = ModuleFrame::info(family);
    const char header[2] = {char(info.header1), char(info.header2)};
    m_extractor.NBObject::setProperty(QStringLiteral("splitMode"), 1);
    m_extractor.NBObject::setProperty(QStringLiteral("header"), QByteArray(header, 2));
    // The payload is what follows the two header bytes: 7 of a 9-byte frame.
    m_extractor.NBObject::setProperty(QStringLiteral("payloadSize"), info.moduleFrameSize - 2);
}

ModuleExchange::~ModuleExchange()
{
    // Frames no longer reach a window that goes.
    m_extractor.disconnectAll();
    m_extractor.close();
}

// A window without a device widget counts as closed, so the methods below use that pointer only
// after this check. The window itself must not be null.
bool ModuleExchange::isOpened() const
{
    return m_window->deviceWidget && m_window->deviceWidget->isOpened();
}

void ModuleExchange::discardPending()
{
    // With size -1 this takes the whole read time-out, 150 ms by default, even when nothing is
    // pending.
    if (isOpened())
        m_window->deviceWidget->read(-1, DefaultTimeout);
}

void ModuleExchange::sendPacket(quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2, quint8 d3)
{
    sendFrame(ModuleFrame::request(m_family, address, code, d0, d1, d2, d3));
}

void ModuleExchange::sendFrame(const QByteArray &frame)
{
    if (!isOpened())
        return;
    qDebug().noquote() << QStringLiteral("[%1::sendPacket] send").arg(QLatin1String(m_className))
                       << hex(frame);
    m_window->deviceWidget->write(frame);
}

QByteArray ModuleExchange::receive(Read read)
{
    // A read on a closed device can still return bytes received earlier, which must not pass for
    // an answer.
    if (!isOpened())
        return QByteArray();
    const int frameSize = ModuleFrame::info(m_family).moduleFrameSize;
    // Dry-contact modules answer with exactly one frame; the others are
    // read for the whole time-out on a single request.
    const bool exact = read == LoopStep || m_family == ModuleFrame::Family::Contacts;
    // An exact read ends as soon as 9 bytes are there; the other kind waits out the time-out and
    // can return more than one frame, which checkPacket() then refuses.
    const QByteArray bytes = m_window->deviceWidget->read(exact ? frameSize : -1, DefaultTimeout);
    qDebug().noquote() << QStringLiteral("[%1::exchange] recv").arg(QLatin1String(m_className)) << hex(bytes);
    return bytes;
}

bool ModuleExchange::checkPacket(const QByteArray &bytes) const
{
    return ModuleFrame::isModuleFrame(m_family, bytes);
}

QByteArray ModuleExchange::exchange(Read read, quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2,
                                    quint8 d3)
{
    return exchange(read, ModuleFrame::request(m_family, address, code, d0, d1, d2, d3));
}

QByteArray ModuleExchange::exchange(Read read, const QByteArray &frame)
{
    if (!isOpened())
        return QByteArray();
    // Leftover bytes could otherwise be taken for the start of the answer. Loop steps skip this,
    // as it would add a whole time-out to each.
    if (read == SingleAnswer && m_family != ModuleFrame::Family::Relays)
        discardPending();
    sendFrame(frame);
    const QByteArray answer = receive(read);
    return checkPacket(answer) ? answer : QByteArray();
}

void ModuleExchange::ping(TQLButton *button, int address)
{
    const quint8 to = ModuleFrame::lowByte(address);
    const QByteArray answer = exchange(SingleAnswer, to, ModuleFrame::AddressRequest);
    if (answer.isEmpty())
        return;
    // Byte 2 holds the answering module's address and byte 3 the code; a frame with any other code
    // leaves the button alone.
    const quint8 code = ModuleFrame::byteAt(answer, 3);
    if (code == ModuleFrame::PositiveAnswer)
        blink(button, ModuleFrame::byteAt(answer, 2) == to);
    else if (code == ModuleFrame::NegativeAnswer)
        blink(button, false);
}

int ModuleExchange::requestAddress()
{
    const QByteArray answer = exchange(SingleAnswer, ModuleFrame::Broadcast, ModuleFrame::AddressRequest);
    return answer.isEmpty() ? -1 : ModuleFrame::byteAt(answer, 2);
}

void ModuleExchange::setAddress(TQLButton *button, int address)
{
    const quint8 to = ModuleFrame::lowByte(address);
    const QByteArray answer = exchange(SingleAnswer, ModuleFrame::setAddressRequest(m_family, to));
    if (answer.isEmpty())
        return;
    const quint8 code = ModuleFrame::byteAt(answer, 3);
    // The positive answer has to carry the new address, not the one the module had before.
    if (code == ModuleFrame::PositiveAnswer)
        blink(button, ModuleFrame::byteAt(answer, 2) == to);
    else if (code == ModuleFrame::NegativeAnswer)
        blink(button, false);
}

void ModuleExchange::blink(TQLButton *button, bool yes)
{
    if (button)
        button->blink(yes ? button->yesColor() : button->noColor());
}

QString ModuleExchange::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

void ModuleExchange::logBackground(const QByteArray &frame) const
{
    qDebug().noquote() << QStringLiteral("[%1::packetReaded] recv bg").arg(QLatin1String(m_className))
                       << hex(frame);
}

// Being static, this registers no resources: an icon from the module designer's resource needs a
// ModuleExchange constructed first.
void ModuleExchange::setUpWindow(QMainWindow *window, const QString &icon)
{
    window->setWindowIcon(QIcon(icon));
    window->setDockNestingEnabled(true);
    // Animated, nested and tabbed docks.
    window->setDockOptions(QMainWindow::DockOptions(7));
}
