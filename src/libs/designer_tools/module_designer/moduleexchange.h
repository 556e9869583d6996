#pragma once
// How a module family's commissioning window talks to its module through
// the device connection widget the host assigned to it: one request and its
// answer at a time, on the GUI thread, blocking for up to the widget's read
// time-out (twice for the families that first discard what is pending).
//
//   family        discards first   single answer          step of a loop
//   dry contacts  yes              exactly 9 bytes        exactly 9 bytes
//   relays        no               all within time-out    exactly 9 bytes
//   room sensors  yes              all within time-out    (none)
//
// An answer counts only when it is one whole module frame of the family
// (its length, header and end byte); anything else changes nothing and
// blinks nothing. A request while no device is open sends nothing.
//
// The outcome of a request shows as a blink of the clicked button: its
// yesColor for the expected answer, its noColor for a frame from another
// address or with another code.
//
// Frames of continuous reading go through the window's packet extractor
// (header and fixed payload of the family), which raises "packetReceived"
// synchronously while it parses what deviceReaded() hands it.
//
// Debug lines: "[<window>::sendPacket] send <bytes>", "[<window>::...]
// recv <bytes>" and "recv bg <bytes>" for frames of continuous reading.

#include <module_frame/moduleframe.h>
#include <neb/nbpacketextractor.h>

#include <QByteArray>
#include <QString>

class NBObject;
class QMainWindow;
class TQBlockWidgetBase;
class TQLButton;

class ModuleExchange
{
public:
    enum Read {
        SingleAnswer,  // a request on its own
        LoopStep,      // one of the requests of a loop: exactly one frame
    };

    // window: the block-widget part whose device widget is used; className
    // names the window in debug lines.
    ModuleExchange(ModuleFrame::Family family, TQBlockWidgetBase *window, const char *className);
    ~ModuleExchange();
    ModuleExchange(const ModuleExchange &) = delete;
    ModuleExchange &operator=(const ModuleExchange &) = delete;

    ModuleFrame::Family family() const { return m_family; }
    bool isOpened() const;

    // Reads and drops what arrives within the read time-out.
    void discardPending();
    // Writes the 9-byte request (logged "send").
    void sendPacket(quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0, quint8 d3 = 0);
    void sendFrame(const QByteArray &frame);
    // Reads an answer as the family does (logged "recv").
    QByteArray receive(Read read);
    // One whole module frame of the family.
    bool checkPacket(const QByteArray &bytes) const;
    // Discards (when the family does and read is SingleAnswer), sends and
    // reads; the answer when it passes checkPacket, else empty. Nothing is
    // sent while the device is closed.
    QByteArray exchange(Read read, quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0,
                        quint8 d3 = 0);
    QByteArray exchange(Read read, const QByteArray &frame);

    // The requests every window has. Ping and set address blink the button:
    // yes for a positive answer from the address asked, no for a positive
    // answer from another address or a negative answer, nothing otherwise.
    void ping(TQLButton *button, int address);
    // The address of the module that answers a request to every module
    // (byte 2 of the first whole frame, whatever its code); -1 for none.
    int requestAddress();
    void setAddress(TQLButton *button, int address);

    // Blinks the button's yesColor or noColor.
    static void blink(TQLButton *button, bool yes);
    // The frame's bytes as the debug lines show them.
    static QString hex(const QByteArray &bytes);

    // The frame cutter of continuous reading; connect its "packetReceived"
    // to the window's handler. feed() parses at once on the caller's thread.
    NBPacketExtractor &extractor() { return m_extractor; }
    void feed(const QByteArray &bytes) { m_extractor.feed(bytes); }
    // Logs a frame of continuous reading ("recv bg").
    void logBackground(const QByteArray &frame) const;

    // Title, icon, dock nesting and dock options of a family window.
    static void setUpWindow(QMainWindow *window, const QString &icon);

private:
    ModuleFrame::Family m_family;
    TQBlockWidgetBase *m_window;
    const char *m_className;
    NBPacketExtractor m_extractor;
};
