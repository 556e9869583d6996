/*
 * Runs the window that sets up one room-sensor module, polls its status and keeps its settings as
 * a document. A Get button sends a request and waits for the answer, which fills the boxes; a Set
 * button sends the boxes and blinks by the answer. Polling does not wait: a timer sends status
 * requests, and the answers come back through the extractor's event to packetReaded(). The address
 * box picks the module for both paths. The boxes themselves are the only store of the settings, so
 * save() and load() work directly on them.
 */
#include "vemladesigner.h"

#include "vemlaconstants.h"
#include "vemlapluginpacket.h"
#include <module_designer/moduledocument.h>

#include <device_widget/devicewidget.h>
#include <widgets/tqlbutton.h>

#include <QTime>
#include <QTimerEvent>

#include <cmath>

namespace {

namespace Doc = Vemla::Document;
using ModuleFrame::be16;
using ModuleFrame::byteAt;
using ModuleFrame::le16;

constexpr ModuleFrame::Family Family = ModuleFrame::Family::RoomSensors;

// A temperature as the module takes it: x 10, rounded half away from zero,
// the low 16 bits.
quint16 tenths(double degrees)
{
    // 21.5 gives 215, sent as 0x00D7; -0.5 gives -5, sent as 0xFFFB in two's complement.
    const double product = degrees * 10.0;
    // Tested before the cast below, because converting a non-finite or far too large double to an
    // integer is undefined. Such input is sent as 0.
    if (!std::isfinite(product) || std::fabs(product) > 1.0e9)
        return 0;
    const double rounded = product >= 0 ? product + 0.5 : product - 0.5;
    return quint16(quint64(qint64(rounded)) & 0xFFFF);
}

double degreesOf(const QByteArray &answer)
{
    // Data starts at byte 4, high byte first. The cast to qint16 brings the sign back: 0xFFFB is
    // -5, shown as -0.5, where the plain number would show 6553.1.
    return qint16(be16(answer, 4)) / 10.0;
}

}  // namespace

VemlaDesigner::VemlaDesigner(QWidget *parent)
    : QMainWindow(parent)
    , NBObject(QStringLiteral("VemlaDesigner"))
    , m_exchange(Family, this, "VemlaDesigner")
{
    // Registers the icons before anything loads them; when the plug-in's code is linked from a
    // static library, the linker may otherwise drop them.
    Q_INIT_RESOURCE(vemla);
    setupUi(this);
    ModuleExchange::setUpWindow(this, QStringLiteral(":/icons/Vemla-designer.png"));

    registerClass(QStringLiteral("VemlaDesigner"));
    registerHandler(QStringLiteral("packetReaded"), this, &VemlaDesigner::packetReaded,
                    {QStringLiteral("d")});
    NBObject::connectEvent(&m_exchange.extractor(), QStringLiteral("packetReceived"), this,
                           QStringLiteral("packetReaded"));

    graphic->setGraphicsCount(4);
    // The position in this list is the curve number that packetReaded() plots to: 0 for T up to 3
    // for L. Change both together.
    const QStringList names{QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("CO2"),
                            QStringLiteral("L")};
    for (int i = 0; i < names.size(); ++i)
        graphic->setGraphicName(names.at(i), i);
    graphic->setButtons(Graphic::Buttons(QFlag(11175)));
    graphic->setBorderInputsVisible(false);
    graphic->setStatusVisible(false);
    // Polling for days must not fill the memory.
    graphic->setHistorySize(PlotHistory);

    // Every edit of a setting of the document marks it changed.
    const auto spinChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    // valueChanged is overloaded in Qt 5, so the wanted signature has to be picked by hand.
    const auto realChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Values set by code count as edits too: a Get button or load() that alters a box also marks
    // the document changed. Boxes that show current readings, and the poll interval, are left out
    // because the document does not hold them.
    for (QSpinBox *spin : {spinAddress, spinBrightIdle, spinBrightFull, spinBrightFade, spinDispChange,
                           spinCO2_0, spinCO2_100})
        connect(spin, spinChanged, this, &VemlaDesigner::changed);
    for (QDoubleSpinBox *spin : {spinStepTemp, spinSetTemp, spinOffsetTemp})
        connect(spin, realChanged, this, &VemlaDesigner::changed);
    for (QCheckBox *check :
         {checkDispOn, checkDispStateT, checkDispStateH, checkDispStateCO, checkDispStateTime, checkCO2_Raw})
        connect(check, &QCheckBox::toggled, this, &VemlaDesigner::changed);
}

VemlaDesigner::~VemlaDesigner()
{
    // Ends the reading that ticking the poll box started, since destroying the window does not
    // toggle that box.
    if (isPolling() && deviceWidget)
        deviceWidget->stopRead();
    stopTimer(m_pollTimer);
    disconnectAll();
    m_exchange.extractor().close();
}

QString VemlaDesigner::fileExtension() const
{
    return QLatin1String(ModuleFrame::info(Family).extension);
}

void VemlaDesigner::setAddress(int address)
{
    spinAddress->setValue(address);
}

void VemlaDesigner::deviceClosed()
{
    // Unticking runs on_checkGetData_toggled(), which ends the timer and unlocks the controls. If
    // the box is already clear, no signal comes and nothing happens.
    checkGetData->setChecked(false);
}

void VemlaDesigner::deviceReaded(QByteArray data)
{
    m_exchange.feed(data);
}

void VemlaDesigner::sendPacket(quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2, quint8 d3)
{
    m_exchange.sendPacket(address, code, d0, d1, d2, d3);
}

bool VemlaDesigner::checkPacket(const QByteArray &bytes) const
{
    return m_exchange.checkPacket(bytes);
}

int VemlaDesigner::address() const
{
    // Requests and the filter in packetReaded() both ask here, so a new number in the box takes
    // effect at once: a late status from the former address is then dropped.
    return spinAddress->value();
}

// ---- Requests ------------------------------------------------------------

QByteArray VemlaDesigner::get(quint8 code, quint8 expected, TQLButton *button)
{
    // In a frame, byte 2 is the module's address, byte 3 the code, and the data follows from byte
    // 4. Callers get either an answer with the expected code and address or an empty array, so an
    // empty check is all they need before filling boxes.
    const QByteArray answer = m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), code);
    if (answer.isEmpty())
        return QByteArray();
    // Another module's answer, or a refusal, is no setting to show (and
    // to write back later).
    const bool ok = byteAt(answer, 3) == expected && byteAt(answer, 2) == address();
    ModuleExchange::blink(button, ok);
    return ok ? answer : QByteArray();
}

void VemlaDesigner::set(TQLButton *button, quint8 expected, quint8 code, quint8 d0, quint8 d1, quint8 d2,
                        quint8 d3)
{
    // Mind the argument order: here the expected answer code comes before the request code, while
    // get() and setTenths() take the request first. Both are quint8, so the compiler does not
    // notice a swap. The answer is only checked; its data is not copied back to the boxes.
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer, quint8(address()), code, d0, d1, d2, d3);
    if (!answer.isEmpty())
        ModuleExchange::blink(button, byteAt(answer, 3) == expected && byteAt(answer, 2) == address());
}

void VemlaDesigner::setTenths(TQLButton *button, quint8 code, quint8 expected, double degrees)
{
    // Settings travel high byte first, so 21.5 degrees goes out as 0x00, 0xD7.
    const quint16 t = tenths(degrees);
    set(button, expected, code, quint8(t >> 8), quint8(t));
}

void VemlaDesigner::on_buttonPing_clicked()
{
    m_exchange.ping(buttonPing, address());
}

void VemlaDesigner::on_buttonAddrGet_clicked()
{
    // A negative result means no address was found, and the box keeps its number; 0 is taken as an
    // address.
    const int found = m_exchange.requestAddress();
    if (found >= 0)
        spinAddress->setValue(found);
}

void VemlaDesigner::on_buttonAddrSet_clicked()
{
    m_exchange.setAddress(buttonAddrSet, address());
}

void VemlaDesigner::on_buttonStepTempGet_clicked()
{
    const QByteArray answer = get(Vemla::GetTemperatureStep, Vemla::TemperatureStep, buttonStepTempGet);
    // The box limits the value to its own range and decimals, so it may show something other than
    // what the module sent.
    if (!answer.isEmpty())
        spinStepTemp->setValue(degreesOf(answer));
}

void VemlaDesigner::on_buttonStepTempSet_clicked()
{
    setTenths(buttonStepTempSet, Vemla::SetTemperatureStep, Vemla::TemperatureStep, spinStepTemp->value());
}

void VemlaDesigner::on_buttonSetTempGet_clicked()
{
    const QByteArray answer = get(Vemla::GetSetTemperature, Vemla::SetTemperature, buttonSetTempGet);
    if (!answer.isEmpty())
        spinSetTemp->setValue(degreesOf(answer));
}

void VemlaDesigner::on_buttonSetTempSet_clicked()
{
    setTenths(buttonSetTempSet, Vemla::SetSetTemperature, Vemla::SetTemperature, spinSetTemp->value());
}

void VemlaDesigner::on_buttonOffsetTempGet_clicked()
{
    const QByteArray answer = get(Vemla::GetTemperatureOffset, Vemla::TemperatureOffset, buttonOffsetTempGet);
    if (!answer.isEmpty())
        spinOffsetTemp->setValue(degreesOf(answer));
}

void VemlaDesigner::on_buttonOffsetTempSet_clicked()
{
    setTenths(buttonOffsetTempSet, Vemla::SetTemperatureOffset, Vemla::TemperatureOffset,
              spinOffsetTemp->value());
}

void VemlaDesigner::on_buttonBrightGet_clicked()
{
    const QByteArray answer = get(Vemla::GetBrightness, Vemla::Brightness, buttonBrightGet);
    if (answer.isEmpty())
        return;
    // Idle and full brightness take one byte each and the fade time two: 0x01, 0xF4 is 500 ms.
    // on_buttonBrightSet_clicked() must keep the same layout.
    spinBrightIdle->setValue(byteAt(answer, 4));
    spinBrightFull->setValue(byteAt(answer, 5));
    spinBrightFade->setValue(be16(answer, 6));
}

void VemlaDesigner::on_buttonBrightSet_clicked()
{
    // The casts keep only the low bits, so the ranges of the boxes must stay within 0 to 65535 for
    // the fade and 0 to 255 for the two levels.
    const quint16 fade = quint16(spinBrightFade->value());
    set(buttonBrightSet, Vemla::Brightness, Vemla::SetBrightness, quint8(spinBrightIdle->value()),
        quint8(spinBrightFull->value()), quint8(fade >> 8), quint8(fade));
}

void VemlaDesigner::on_buttonDispGet_clicked()
{
    const QByteArray answer = get(Vemla::GetDisplay, Vemla::Display, buttonDispGet);
    if (answer.isEmpty())
        return;
    // One byte carries all four items: 5 is 1 + 4, which ticks temperature and CO2 and clears
    // humidity and time.
    const quint8 items = byteAt(answer, 5);
    checkDispOn->setChecked(byteAt(answer, 4) != 0);
    checkDispStateT->setChecked(items & Vemla::ShowTemperature);
    checkDispStateH->setChecked(items & Vemla::ShowHumidity);
    checkDispStateCO->setChecked(items & Vemla::ShowCo2);
    checkDispStateTime->setChecked(items & Vemla::ShowTime);
    spinDispChange->setValue(be16(answer, 6));
}

void VemlaDesigner::on_buttonDispSet_clicked()
{
    // Starts from 0 so that an unticked box sends a cleared bit. Temperature and time ticked give
    // 1 + 8 = 9. The request holds the whole group, so boxes not changed by the user are sent as
    // well.
    quint8 items = 0;
    if (checkDispStateT->isChecked())
        items |= Vemla::ShowTemperature;
    if (checkDispStateH->isChecked())
        items |= Vemla::ShowHumidity;
    if (checkDispStateCO->isChecked())
        items |= Vemla::ShowCo2;
    if (checkDispStateTime->isChecked())
        items |= Vemla::ShowTime;
    const quint16 change = quint16(spinDispChange->value());
    set(buttonDispSet, Vemla::Display, Vemla::SetDisplay, checkDispOn->isChecked() ? 1 : 0, items,
        quint8(change >> 8), quint8(change));
}

void VemlaDesigner::on_buttonDispCO2RawGet_clicked()
{
    const QByteArray answer = get(Vemla::GetCo2RawDisplay, Vemla::Co2RawDisplay, buttonDispCO2RawGet);
    // Any value but 0 ticks the box; the Set button sends exactly 1 or 0.
    if (!answer.isEmpty())
        checkCO2_Raw->setChecked(byteAt(answer, 4) != 0);
}

void VemlaDesigner::on_buttonDispCO2RawSet_clicked()
{
    set(buttonDispCO2RawSet, Vemla::Co2RawDisplay, Vemla::SetCo2RawDisplay,
        checkCO2_Raw->isChecked() ? 1 : 0);
}

void VemlaDesigner::on_buttonDispCO2PercGet_clicked()
{
    const QByteArray answer = get(Vemla::GetCo2Scale, Vemla::Co2Scale, buttonDispCO2PercGet);
    if (answer.isEmpty())
        return;
    // Two 16-bit numbers, ppm at 0 % and then at 100 %: 0x07, 0xD0 in the second pair is 2000 ppm.
    spinCO2_0->setValue(be16(answer, 4));
    spinCO2_100->setValue(be16(answer, 6));
}

void VemlaDesigner::on_buttonDispCO2PercSet_clicked()
{
    const quint16 zero = quint16(spinCO2_0->value());
    const quint16 full = quint16(spinCO2_100->value());
    set(buttonDispCO2PercSet, Vemla::Co2Scale, Vemla::SetCo2Scale, quint8(zero >> 8), quint8(zero),
        quint8(full >> 8), quint8(full));
}

void VemlaDesigner::on_buttonSendTime_clicked()
{
    // The packet plug-in builds this frame, so set() is not used and its check of code and address
    // is repeated below. The clock is read on the click itself, right before sending, to keep the
    // time sent close to the real one.
    const QByteArray answer =
        m_exchange.exchange(ModuleExchange::SingleAnswer,
                            VemlaPluginPacket::timeRequest(quint8(address()), QTime::currentTime()));
    if (!answer.isEmpty())
        ModuleExchange::blink(buttonSendTime,
                              byteAt(answer, 3) == Vemla::TimeTaken && byteAt(answer, 2) == address());
}

// ---- Polling -------------------------------------------------------------

void VemlaDesigner::sendRequest()
{
    // Does not wait for the answer, which packetReaded() handles later. With the port closed the
    // tick is skipped and the timer runs on, so requests resume once it is open.
    if (m_exchange.isOpened())
        sendPacket(quint8(address()), Vemla::StatusRequest);
}

void VemlaDesigner::stopTimer(int &id)
{
    // Clearing the caller's id through the reference makes a second call harmless; 0 stands for no
    // timer.
    if (id > 0)
        killTimer(id);
    id = 0;
}

void VemlaDesigner::startPolling()
{
    // The old timer has to go before its id is overwritten, or it would keep firing with no way to
    // stop it.
    stopTimer(m_pollTimer);
    // MinPollMs is the floor: a smaller number in the box still polls at that interval. A coarse
    // timer may be off by about 5 %.
    m_pollTimer = startTimer(qMax(MinPollMs, spinDataInterval->value()), Qt::CoarseTimer);
}

void VemlaDesigner::on_checkGetData_toggled(bool checked)
{
    if (checked) {
        // Reading is switched on before the timer starts, so it is running when the first answer
        // comes. The first request goes out one full interval after the tick.
        stopTimer(m_pollTimer);
        if (deviceWidget)
            deviceWidget->startRead();
        startPolling();
    } else {
        stopTimer(m_pollTimer);
        if (deviceWidget)
            deviceWidget->stopRead();
    }
    // The interval can be edited only during polling, where a change acts at once. The other three
    // are locked meanwhile, so that a click there does not put a request between the polls.
    spinDataInterval->setEnabled(checked);
    widgetEdit0->setEnabled(!checked);
    widgetEdit1->setEnabled(!checked);
    buttonPing->setEnabled(!checked);
}

void VemlaDesigner::on_spinDataInterval_valueChanged(int)
{
    // Restarts the wait from zero with the new interval. Without the test, a change made by code
    // would start polling behind a clear check box.
    if (checkGetData->isChecked())
        startPolling();
}

void VemlaDesigner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_pollTimer)
        sendRequest();
    QMainWindow::timerEvent(event);
}

void VemlaDesigner::packetReaded(const QByteArray &d)
{
    // Shares the bytes by reference count, so the frame stays whole even if the array behind d is
    // changed during the calls below.
    const QByteArray frame = d;
    // Comes before the filter, so that frames from other modules or with other codes are passed on
    // to the log as well.
    m_exchange.logBackground(frame);
    // Several modules may share the line: only this one's status counts.
    if (!checkPacket(frame) || byteAt(frame, 3) != Vemla::Status || byteAt(frame, 2) != address())
        return;
    // Unlike the settings, status values come low byte first: 0xEC, 0xFF is 0xFFEC, that is -20 or
    // -2.0 degrees. Byte 4 holds the flags, 5 the humidity, 6 the temperature, 8 the CO2 and 10
    // the light.
    const double t = qint16(le16(frame, 6)) / 10.0;
    const int h = byteAt(frame, 5);
    const int co2 = le16(frame, 8);
    spinCurT->setValue(t);
    spinCurH->setValue(h);
    spinCurCO2->setValue(co2);
    if (!buttonGraphic->isChecked())
        return;
    // All points of one frame share this time in milliseconds, which keeps the curves aligned.
    const double x = m_clock.elapsed();
    // Only values whose flag is set are plotted: flags of 5 (1 + 4) add T, H and light but no CO2.
    // With no flag set the list stays empty and nothing is drawn.
    const quint8 flags = byteAt(frame, 4);
    QVector<QPair<int, double>> points;
    if (flags & Vemla::ClimateValid)
        points << qMakePair(0, t) << qMakePair(1, double(h));
    if (flags & Vemla::Co2Valid)
        points << qMakePair(2, double(co2));
    if (flags & Vemla::LightValid)
        points << qMakePair(3, double(le16(frame, 10)));
    // One redraw for all of them.
    for (int i = 0; i < points.size(); ++i)
        graphic->addPoint(QPointF(x, points.at(i).second), points.at(i).first, i == points.size() - 1);
}

void VemlaDesigner::changed()
{
    emit changeNotifier->changed();
}

// ---- Document ------------------------------------------------------------

namespace {

// -0 shows as "-0.0" and compares equal to 0, so a box holding either
// keeps what it had when the other is set: a document would not read back
// as it was written. Adding 0 turns -0 into 0 and leaves every other value.
double unsignedZero(double value)
{
    // This relies on IEEE arithmetic: under compiler options that ignore the sign of zero, the
    // addition could be dropped.
    return value + 0.0;
}

}  // namespace

QByteArray VemlaDesigner::save() const
{
    // The type of each value (int, double or bool) is part of the format, as load() reads a chunk
    // back with the type of its box. The current boxes are saved, whether or not they were ever
    // sent to the module.
    ChunkStream stream;
    stream.add(Doc::Address, spinAddress->value());
    stream.add(Doc::StepTemperature, unsignedZero(spinStepTemp->value()));
    stream.add(Doc::SetTemperature, unsignedZero(spinSetTemp->value()));
    stream.add(Doc::BrightIdle, spinBrightIdle->value());
    stream.add(Doc::BrightFull, spinBrightFull->value());
    stream.add(Doc::BrightFade, spinBrightFade->value());
    stream.add(Doc::TemperatureOffset, unsignedZero(spinOffsetTemp->value()));
    stream.add(Doc::DisplayOn, checkDispOn->isChecked());
    stream.add(Doc::DisplayTemperature, checkDispStateT->isChecked());
    stream.add(Doc::DisplayHumidity, checkDispStateH->isChecked());
    stream.add(Doc::DisplayCo2, checkDispStateCO->isChecked());
    stream.add(Doc::DisplayChange, spinDispChange->value());
    stream.add(Doc::Co2Raw, checkCO2_Raw->isChecked());
    stream.add(Doc::Co2Zero, spinCO2_0->value());
    stream.add(Doc::Co2Full, spinCO2_100->value());
    stream.add(Doc::DisplayTime, checkDispStateTime->isChecked());
    return ModuleDocument::pack(stream);
}

bool VemlaDesigner::load(QByteArray data)
{
    ChunkStream stream;
    ModuleDocument::unpack(data, &stream);
    // Each chunk picks its box by id, so their order does not matter, and a setting missing from
    // the data leaves its box as it was. The variables are declared inside the loop so that no
    // target or value carries over from the chunk before.
    while (stream.read()) {
        int integer = 0;
        double real = 0;
        bool on = false;
        QSpinBox *spin = nullptr;
        QDoubleSpinBox *realSpin = nullptr;
        QCheckBox *check = nullptr;
        switch (stream.id()) {
        case Doc::Address:
            spin = spinAddress;
            break;
        case Doc::StepTemperature:
            realSpin = spinStepTemp;
            break;
        case Doc::SetTemperature:
            realSpin = spinSetTemp;
            break;
        case Doc::BrightIdle:
            spin = spinBrightIdle;
            break;
        case Doc::BrightFull:
            spin = spinBrightFull;
            break;
        case Doc::BrightFade:
            spin = spinBrightFade;
            break;
        case Doc::TemperatureOffset:
            realSpin = spinOffsetTemp;
            break;
        case Doc::DisplayOn:
            check = checkDispOn;
            break;
        case Doc::DisplayTemperature:
            check = checkDispStateT;
            break;
        case Doc::DisplayHumidity:
            check = checkDispStateH;
            break;
        case Doc::DisplayCo2:
            check = checkDispStateCO;
            break;
        case Doc::DisplayChange:
            spin = spinDispChange;
            break;
        case Doc::Co2Raw:
            check = checkCO2_Raw;
            break;
        case Doc::Co2Zero:
            spin = spinCO2_0;
            break;
        case Doc::Co2Full:
            spin = spinCO2_100;
            break;
        case Doc::DisplayTime:
            check = checkDispStateTime;
            break;
        // An unknown id leaves all three pointers null, so the chunk is passed over and files with
        // additional settings still load.
        default:
            break;
        }
        // At most one pointer is set, so when its value cannot be read the other branches fail too
        // and the box keeps its value. Real numbers must also be finite, which keeps NaN and
        // infinity out of the boxes and out of later requests.
        if (spin && stream.get(integer))
            spin->setValue(integer);
        else if (realSpin && stream.get(real) && std::isfinite(real))
            realSpin->setValue(unsignedZero(real));
        else if (check && stream.get(on))
            check->setChecked(on);
    }
    return true;
}
