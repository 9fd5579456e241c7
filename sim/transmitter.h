// The simulated TK4 transmitter: its memories, its measurement and its answer to each
// command. It knows no line and no time: one request frame in, the answer bytes out.
//
// Memories
//   EEPROM   2048 bytes, addresses 0 to 2047, preset with a factory image (factoryImage()).
//   EEPROM2  a second bank of 2048 bytes (commands 124 and 125 with an address), erased (FF).
//   RAM      records 0 to 255 of 32 bytes each, addressed by record number ("ReadRAM" 1 is
//            record 1). Records 1, 2, 3 and 9 carry the measured values; the rest are zero.
//   RTCC     the clock chip's 64 bytes ("ReadRTCC"/"WriteRTCC").
//
// A read or write that reaches past the end of its memory stores nothing and is answered
// with response code 2 (invalid selection) and no payload; a count beyond 32 bytes is
// answered with code 3 (too large). A request whose data do not fit its command gets code 5,
// an unknown command code 64. Every answer carries the two status bytes: the response code,
// then the device status (always 0).
//
// Measurement, done afresh at every "ReadRAM" while the transmitter runs ("Stop" freezes
// the records until "Continue" or "Reset"):
//
//   liquid at T:   kappa_T = kappa_25 * (1 + a_liquid / 100 * (T - 25))     [S, a in %/°C]
//                  or, in a conductivity standard, the standard's table at T (the
//                  simulator's own copy and evaluation, simstandards.h; held at the ends)
//   temperature:   T = bath + (start - bath) * exp(-t / tau) while the probe settles into a
//                  bath (setSettling), t from the moment it was dipped in; the transmitter
//                  measures T + offset (setTemperatureOffset: its sensor's error), the liquid
//                  follows T
//   electrodes:    G = kappa_T / K_cell + G_leak      (out of the liquid: G = G_leak)
//                  R = 1 / G
//   transmitter:   K   = probe constant in use (RAM; copied from EEPROM 1132 at start and Reset)
//                  Z   = zero calibration, EEPROM 1584 (device float)
//                  a   = liquid coefficient, EEPROM 92, in %/°C
//                  f   = 1 + a / 100 * (T - 25) when compensation is on (EEPROM 113 bit 5
//                        clear), else 1; an f that is not above 0.001 counts as 1
//                  raw      = K * G - Z         (before compensation, K and Z applied)
//                  comp     = raw / f           (after compensation)
//                  compNoZ  = K * G / f         (after compensation, K only: the value the
//                                                zero calibration measures)
//
//   record 1: bytes 12-15 R [ohm]
//   record 2: bytes 8-11  T [°C]
//   record 3: bytes 4-7   G [S], 8-11 raw [S], 12-15 comp [S]
//   record 9: bytes 8-11  K, 16-19 compNoZ [S]
//   (byte offsets within the payload; all values device floats, the other bytes zero)
//
// The liquid conductivity carries a relative noise of +-0.05 % and the temperature one of
// +-0.02 °C (both adjustable), from a seeded generator, unless the noise is switched off.
#pragma once

#include "simframes.h"

#include <QByteArray>
#include <QString>

#include <QElapsedTimer>

#include <array>
#include <functional>
#include <optional>
#include <random>

namespace tk4sim {

inline constexpr int EepromSize = 2048;
inline constexpr int RamRecordSize = 32;
inline constexpr int RamRecordCount = 256;
inline constexpr int RtccSize = 64;
inline constexpr int MaxTransferCount = 32;

// Command numbers of the transmitter (commands 0, 1, 34, 36 and 37 are HART's).
enum Command : quint8 {
    ReadUniqIdent = 0,
    ReadPV = 1,
    WriteCasKonst = 34,
    NastFS = 36,
    NastOfs = 37,
    WriteRange = 110,
    ReadRAM = 111,
    WriteRAM = 112,
    ReadEEPROM = 113,
    WriteEEPROM = 114,
    Stop = 115,
    Continue = 116,
    WriteDA = 117,
    Reset = 118,
    ReadRTCC = 120,
    WriteRTCC = 121,
    STOPFAZ = 123,
    ReadEEPROM2 = 124,  // with two data bytes: WriteCalRC
    WriteEEPROM2 = 125, // with two data bytes: Kalibr_RC
};

// EEPROM cells that the service tool reads and writes.
namespace cell {
inline constexpr int CalibrationF0 = 36; // F0..F3 at 36, 40, 44, 48
inline constexpr int DerivedP1 = 52;
inline constexpr int DerivedP2 = 56;
inline constexpr int RangeStart = 60;
inline constexpr int RangeEnd = 64;
inline constexpr int LiquidCoefficient = 92;
inline constexpr int CompensationSwitch = 113; // bit 5 set: compensation off
inline constexpr int SensorType = 368;
inline constexpr int DerivedV1 = 416;
inline constexpr int Note = 512; // 60 bytes
inline constexpr int NoteLength = 60;
inline constexpr int PolarizationSwitch = 606;
inline constexpr int LimitOn = 1040;
inline constexpr int LimitOff = 1044;
inline constexpr int DelayOn = 1072;
inline constexpr int DelayOff = 1073;
inline constexpr int ComparatorEnable = 1080;
inline constexpr int SwitchingOutput = 1084;
inline constexpr int ProbeConstant = 1132;
inline constexpr int ZeroCalibration = 1584; // four device floats, 1584..1599
} // namespace cell

// What the simulated probe is dipped into.
struct Liquid
{
    double conductivity = 1.0e-3;    // at 25 °C, siemens (1000 µS)
    double temperature = 20.0;       // °C
    double coefficient = 2.0;        // its real temperature coefficient, %/°C
    bool outOfLiquid = false;        // probe held in the air
    double cellConstant = 1.0;       // the probe's real cell constant
    double leakConductance = 0.5e-6; // parallel leakage of the probe and cable, siemens
    // A conductivity standard in place of conductivity and coefficient: its id
    // (simstandards.h); empty: the liquid above.
    QString standard;
};

// The probe's temperature settling into a bath: from `startC` towards `bathC` with the time
// constant `timeConstantS`.
struct TemperatureSettling
{
    double startC = 20.0;
    double bathC = 20.0;
    double timeConstantS = 0.0;
};

class Transmitter
{
public:
    Transmitter();

    // The answer to one request frame (preamble through check byte), or nothing (an empty
    // array) when the request is not for this transmitter or its check byte is wrong.
    QByteArray respond(const QByteArray &requestFrame);
    QByteArray respond(const Request &request);

    // True when a request carries this transmitter's address: address bytes 2 to 5 as they
    // are, byte 1 without its master and burst bits (7 and 6).
    static bool isForMe(const Address &address);

    // EEPROM. Out-of-range addresses read as 0 and are not written.
    quint8 eeprom(int address) const;
    void setEeprom(int address, quint8 value);
    // A device float at address..address+3 (exponent byte first).
    float eepromFloat(int address) const;
    void setEepromFloat(int address, float value);
    const QByteArray &eepromImage() const { return m_eeprom; }
    // Takes an image of exactly EepromSize bytes.
    bool setEepromImage(const QByteArray &image);
    bool loadEepromImage(const QString &path, QString *error = nullptr);
    bool saveEepromImage(const QString &path, QString *error = nullptr) const;
    static QByteArray factoryImage();

    // RAM records as they stand (32 bytes).
    QByteArray ramRecord(int record) const;
    // The device float at a payload offset of a record.
    float ramFloat(int record, int offset) const;
    float probeConstantInUse() const;
    // Runs one measurement now (unless stopped), as a "ReadRAM" does.
    void measure();

    // The simulated liquid.
    const Liquid &liquid() const { return m_liquid; }
    void setLiquid(const Liquid &liquid) { m_liquid = liquid; }
    void setLiquidConductivity(double siemens) { m_liquid.conductivity = siemens; }
    void setLiquidTemperature(double celsius) { m_liquid.temperature = celsius; }
    void setOutOfLiquid(bool out) { m_liquid.outOfLiquid = out; }
    void setNoiseEnabled(bool on) { m_noise = on; }
    // The noise's reach: relative, in percent of the conductivity, and in °C.
    void setNoise(double conductivityPercent, double temperatureC)
    {
        m_noisePercent = conductivityPercent;
        m_noiseC = temperatureC;
    }
    // The temperature sensor's error: the transmitter reads the liquid this much too warm.
    void setTemperatureOffset(double celsius) { m_temperatureOffset = celsius; }
    double temperatureOffset() const { return m_temperatureOffset; }
    // The probe is dipped into a bath now; the temperature settles from the start value.
    void setSettling(const TemperatureSettling &settling);
    // The seconds since the probe was dipped in (a test may put its own clock in).
    void setClock(std::function<double()> seconds) { m_clock = std::move(seconds); }
    // The liquid's temperature now, without noise.
    double temperatureNow() const;
    bool noiseEnabled() const { return m_noise; }
    void setNoiseSeed(quint32 seed) { m_random.seed(seed); }

    // Running state: "Stop" freezes the measured values, "Continue" and "Reset" release them.
    bool isStopped() const { return m_stopped; }
    void setStopped(bool stopped) { m_stopped = stopped; }
    // What "Reset" does: RAM cleared, probe constant reloaded from EEPROM, running.
    void reset();
    int resetCount() const { return m_resets; }

    // Values set by the commands without memory behind them.
    float damping() const { return m_damping; }
    int rangeSelection() const { return m_rangeSelection; }
    quint16 daValue() const { return m_daValue; }
    int phaseStop() const { return m_phaseStop; }
    std::array<quint8, 2> rcCalibration() const { return m_rc; }

private:
    struct Outcome
    {
        quint8 code = Success;
        QByteArray payload;
    };
    Outcome execute(const Request &request);
    Outcome readBlock(const QByteArray &memory, int address, int count) const;
    Outcome writeBlock(QByteArray &memory, int address, int count, const QByteArray &bytes,
                       const QByteArray &echo);
    double compensatedNow();
    void putRamFloat(int record, int offset, float value);

    QByteArray m_eeprom;
    QByteArray m_eeprom2;
    QByteArray m_ram;
    QByteArray m_rtcc;
    Liquid m_liquid;
    bool m_stopped = false;
    bool m_noise = true;
    std::mt19937 m_random{20240611u};
    double m_noisePercent = 0.05;
    double m_noiseC = 0.02;
    double m_temperatureOffset = 0;
    std::optional<TemperatureSettling> m_settling;
    QElapsedTimer m_settlingClock;
    std::function<double()> m_clock;
    int m_resets = 0;
    float m_damping = 0.0f;
    int m_rangeSelection = 0;
    quint16 m_daValue = 0;
    int m_phaseStop = 0;
    std::array<quint8, 2> m_rc{};
};

} // namespace tk4sim
