#pragma once
// The commissioning side's DALI gateway driver. Every DALI command becomes
// one 7-byte gateway frame
//     DA 71 <gateway> <type> <DALI address byte> <DALI data byte> EF
// that the driver hands to the listener of its event "writeRequest"
// (argument "data", NBByteArray); for a query it then raises "readRequest"
// (argument "data", NBByteArray*), whose listener fills in what the gateway
// sent back, and judges that answer. The driver owns no line: the listener
// does, and decides how long to wait for an answer.
//
// Threads and locks: the driver runs on its callers' threads (the designer's
// GUI thread and the commissioning logic's scan thread). m_lock is held from
// building a frame to the end of its answer handling, so two callers never
// mix their frames or take each other's answers; both events are raised
// with it held, on the calling thread. It is recursive, so a listener that
// sends a frame of its own does not dead-lock (its frame then goes out
// inside the outer exchange). The two timing settings are atomics.

#include <neb/nbbytearray.h>
#include <neb/nbobject.h>

#include <QByteArray>

#include <atomic>
#include <mutex>

class DALIRS485Driver : public NBObject
{
public:
    // A DALI forward frame: low byte the address byte, high byte the data
    // byte (IEC 62386-102 addressing and command numbers).
    struct DALIStruct
    {
        quint8 address = 0;
        quint8 data = 0;

        quint16 value() const { return quint16(address | (data << 8)); }
        static DALIStruct fromValue(quint16 value) { return {quint8(value & 0xFF), quint8(value >> 8)}; }
    };

    // The gateway frame, in wire order.
    struct DALI485Struct
    {
        quint8 start = 0xDA;
        quint8 start2 = 0x71;
        quint8 gateway = 0xFF;  // 255 reaches every gateway on the line
        quint8 type = WatcherRequestFrame;
        quint8 address = 0;
        quint8 data = 0;
        quint8 end = 0xEF;

        QByteArray toByteArray() const;
    };

    static constexpr int FrameSize = 7;
    static constexpr int AllGateways = 0xFF;

    enum FrameType : quint8 {
        SendFrame = 0x12,       // forward frame, no answer expected
        QueryFrame = 0x13,      // forward frame expecting a backward frame
        AnswerFrame = 0x13,     // from the gateway: byte 5 is the backward frame
        NoAnswerFrame = 0x14,   // from the gateway: no backward frame came
        SendTwiceFrame = 0x15,  // configuration commands, Initialise, Randomise
        WatcherRequestFrame = 0x22,
        WatcherAnswerFrame = 0x23,
        SetGatewayAddressFrame = 0x25,
    };

    // Results of a command; 0 to 255 is a ballast's answer.
    enum Result {
        NotQuery = -1,       // nothing was read, or the answer had another type
        BadFrame = -11,      // the answer lacked DA 71 ... EF
        OtherGateway = -22,  // the answer came from another gateway
        NoAnswer = -99,      // the gateway received no backward frame
        Refused = -111,      // an argument was refused; nothing was sent
        ShortAnswer = -199,  // fewer than 7 bytes came back
    };

    // Data byte of a plain command.
    enum DALIComandType {
        Off = 0,
        Up = 1,
        Down = 2,
        StepUp = 3,
        StepDown = 4,
        RecallMaxLevel = 5,
        RecallMinLevel = 6,
        StepDownAndOff = 7,
        OnAndStepUp = 8,
        StoreActualLevelInDtr = 33,
        StoreDtrAsMaxLevel = 42,
        StoreDtrAsMinLevel = 43,
        StoreDtrAsSystemFailureLevel = 44,
        StoreDtrAsPowerOnLevel = 45,
        StoreDtrAsFadeTime = 46,
        StoreDtrAsFadeRate = 47,
        StoreDtrAsShortAddress = 128,
        QueryStatus = 144,
        QueryContentDtr = 152,
        QueryDeviceType = 153,
        QueryActualLevel = 160,
        QueryMaxLevel = 161,
        QueryMinLevel = 162,
        QueryPowerOnLevel = 163,
        QuerySystemFailureLevel = 164,
        QueryFadeTimeRate = 165,
        QueryGroups0_7 = 192,
        QueryGroups8_15 = 193,
    };
    // High nibble of the data byte; the low nibble is the group.
    enum DALIGroupComandType { AddToGroup = 6, RemoveFromGroup = 7 };
    // High nibble of the data byte; the low nibble is the scene.
    enum DALISceneComandType {
        GoToScene = 1,
        StoreDtrAsScene = 4,
        RemoveFromScene = 5,
        QuerySceneLevel = 11
    };
    // Special commands: address byte 0xA1 + 2 × value.
    enum DALISpecialComandType {
        Terminate = 0,
        DataTransferRegister = 1,
        Initialise = 2,
        Randomise = 3,
        Compare = 4,
        Withdraw = 5,
        SearchAddrH = 8,
        SearchAddrM = 9,
        SearchAddrL = 10,
        ProgramShortAddress = 11,
        VerifyShortAddress = 12,
    };

    explicit DALIRS485Driver(int gatewayAddress = AllGateways);
    ~DALIRS485Driver() override;

    // Pause of the commissioning logic after its frames, and the answer
    // window a listener may honour (milliseconds).
    std::atomic<int> writeDelayMs{10};
    std::atomic<int> readAnswerTimeoutMs{100};

    // The frame image: byte 2 is the current gateway address, byte 3 the
    // type of the last frame sent.
    DALI485Struct frame() const;
    int gatewayAddress() const;
    // Makes a (modulo 256) the gateway address of later frames, without
    // telling any gateway.
    void setGatewayAddress(int a);

    static bool checkShortAddr(int a) { return a >= 0 && a < 64; }
    static bool checkGroup(int g) { return g >= 0 && g < 16; }
    static bool checkScene(int s) { return s >= 0 && s < 16; }
    static bool checkLevel(int level) { return level >= 0 && level <= 254; }

    // The gateway frame type that carries a forward frame.
    static quint8 frameType(quint8 address, quint8 data);
    // The result of an answer as received for the given gateway address:
    // the backward frame (0..255) or a negative Result. Bytes after the
    // seventh are not looked at.
    static int judgeAnswer(const QByteArray &answer, int gatewayAddress);

    // Raises writeRequest with the frame's bytes.
    void send(const DALI485Struct &frame);
    // Tells every gateway on the line to take the address a (modulo 256),
    // then uses it for later frames. No answer is read.
    void writeDeviceAddress(int a);
    // Sends one forward frame; for a query reads and judges the answer.
    int DALIRS485ProcessDALIComand(DALIStruct command);

    // The command family: arguments out of range are refused (Refused,
    // nothing sent); otherwise the result of the forward frame.
    int DALIsendBallastPower(int a, int level);
    int DALIsendBallastComand(int a, DALIComandType c);
    int DALIsendBallastComand(int a, int g, DALIGroupComandType t);
    int DALIsendBallastComand(int a, int s, DALISceneComandType t);
    int DALIsendGroupBallastPower(int g, int level);
    int DALIsendGroupBallastComand(int g, DALIComandType c);
    int DALIsendGroupBallastComand(int g, int n, DALIGroupComandType t);
    int DALIsendGroupBallastComand(int g, int s, DALISceneComandType t);
    int DALIsendBroadcastBallastPower(int level);
    int DALIsendBroadcastBallastComand(DALIComandType c);
    int DALIsendBroadcastBallastComand(int n, DALIGroupComandType t);
    int DALIsendBroadcastBallastComand(int s, DALISceneComandType t);
    int DALIsendSpecialComand(DALISpecialComandType v, quint8 d);

private:
    int process(quint8 address, quint8 data);

    mutable std::recursive_mutex m_lock;  // the frame image and one exchange
    DALI485Struct m_frame;
};
