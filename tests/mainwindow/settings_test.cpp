// Probe constant, liquid coefficient, zero calibration and the user note, from the click to
// the simulator's memory and back.
#include "hex.h"
#include "programrig.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

// On the windows alone and on the program as it ships.
class Settings : public testing::TestWithParam<RigKind>
{
protected:
    // The default locale belongs to the whole process. ProbeConstantEntries switches it to Czech
    // and its ASSERT can leave the loop halfway, so it is put back here, where it runs after a
    // failed test too.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    tk4sim::Transmitter &tx() { return tool.sim.transmitter(); }
    // Reads the cells directly from the simulated transmitter, with no exchange over the port, so
    // the check does not lean on the program's own reading.
    std::string eepromHex(int address, int n)
    {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(tx().eeprom(address + i)));
        return hexText(reinterpret_cast<const quint8 *>(bytes.constData()), n);
    }
    // The index counts from the last clearLog(): 0 is the first request sent since then.
    std::string dataHex(int request) const
    {
        const QByteArray d = tool.sim.requestLog().at(request).data;
        return hexText(reinterpret_cast<const quint8 *>(d.constData()), int(d.size()));
    }
    // The silence is tied to one command, so a write can fail on every attempt while the read-back
    // that follows it is still answered.
    void failCommand(int command)
    {
        FaultRule silence = makeFault(FaultKind::Silence);
        silence.command = command;
        tool.sim.addFault(silence);
    }

    // Must stay declared before the reference below: members are initialised in the order of
    // declaration, and the reference binds to the object this pointer owns.
    std::unique_ptr<ToolRig> rig = makeRig(GetParam());
    ToolRig &tool = *rig;
};

TEST_P(Settings, ProbeConstantReadShowsSevenDigitsAndTheWriteSendsWhatIsShown)
{
    tx().setEepromFloat(1132, 1.2345678f);
    // The button reads record 9, not the EEPROM. The record gives the constant in use, which
    // follows the stored one only after a reset.
    tx().reset();
    tool.click(tool.mainWindow.readProbeConstantButton);
    // Seven significant digits: 1.2345678 is shown as 1.234568. The write below starts from this
    // text, so it stores the rounded value and not the single that was read.
    EXPECT_EQ(tool.mainWindow.probeConstantEdit->text(), "1.234568");
    EXPECT_EQ(tool.requests(), QStringList{"111/9"});

    tool.sim.clearLog();
    tool.click(tool.mainWindow.writeProbeConstantButton);
    EXPECT_EQ(tool.requests(), (QStringList{"114/1132", "118/-1"}));
    EXPECT_EQ(dataHex(0), "81 1E 06 53"); // 1.234568 as a device float
    EXPECT_EQ(eepromHex(1132, 4), "81 1E 06 53");
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
}

TEST_P(Settings, ProbeConstantFormats)
{
    // Both ends of the format: trailing zeros are dropped (1, 0.85), and very small or large
    // values go over to an exponent without padding, 12345678 becoming 1.234568E7 after rounding
    // to seven digits.
    const struct
    {
        float value;
        const char *shown;
    } cases[] = {{1.0f, "1"}, {0.00001f, "1E-5"}, {0.85f, "0.85"}, {12345678.0f, "1.234568E7"}};
    for (const auto &c : cases) {
        tx().setEepromFloat(1132, c.value);
        tx().reset();
        tool.click(tool.mainWindow.readProbeConstantButton);
        EXPECT_EQ(tool.mainWindow.probeConstantEdit->text().toStdString(), c.shown);
    }
}

// Three unanswered attempts leave it open whether the constant was stored, so the cell is read
// back. It holds 1.5 and not the 2 that was typed, therefore no 118 (Reset) follows and the second
// message names both values.
TEST_P(Settings, FailedWriteIsNotFollowedByReset)
{
    tx().setEepromFloat(1132, 1.5f);
    failCommand(114);
    tool.mainWindow.probeConstantEdit->setText("2");
    tool.click(tool.mainWindow.writeProbeConstantButton);
    // Read back: the transmitter holds the old constant.
    EXPECT_EQ(tool.requests(), (QStringList{"114/1132", "114/1132", "114/1132", "113/1132"}));
    EXPECT_EQ(tool.dialogs.messages,
              (QStringList{"Chyba komunikace", "Zpětné čtení EEPROM 1132: převodník má uloženou "
                                               "konstantu 1.5; K_sondy 2 zapsána nebyla."}));
    EXPECT_TRUE(tool.allLocked(false));
}

// The answers to the write are garbled but the transmitter stored it (tk4-sim --fault
// badcheck:cmd=WriteEEPROM): read back, it is reported written and put in force by Reset.
TEST_P(Settings, WriteWithGarbledAnswersIsReadBackAndReportedWritten)
{
    // A count of 3 spoils the answer to each attempt of the write. The read-back is another
    // command and gets through.
    FaultRule garbled = makeFault(FaultKind::BadCheck, 3);
    garbled.command = 114;
    tool.sim.addFault(garbled);
    tool.mainWindow.probeConstantEdit->setText("2");
    tool.click(tool.mainWindow.writeProbeConstantButton);
    EXPECT_EQ(tool.requests(),
              (QStringList{"114/1132", "114/1132", "114/1132", "113/1132", "118/-1"}));
    // Two separate facts: the first value is what the memory holds, the second what the
    // transmitter calculates with. The second would stay at the old constant without the Reset.
    EXPECT_FLOAT_EQ(tx().eepromFloat(1132), 2.0f);
    EXPECT_FLOAT_EQ(tx().probeConstantInUse(), 2.0f);
    ASSERT_EQ(tool.dialogs.messages.size(), 2);
    EXPECT_TRUE(tool.dialogs.messages[1].endsWith(QStringLiteral("konstantu 2 uložil: zapsáno.")));
}

struct EntryCase
{
    // Default locale while the text is typed; a decimal comma and a decimal point have to give the
    // same bytes under either.
    QLocale::Language locale;
    const char *typed;
    const char *sent; // empty: nothing is sent
    // All messages of the case joined by '|'; empty means that no box may appear.
    const char *message;
};

// What the two normalising fields do with what a technician may type.
const EntryCase EntryCases[] = {
    {QLocale::C, "1,5", "81 40 00 00", ""},
    {QLocale::Czech, "1.5", "81 40 00 00", ""},
    {QLocale::Czech, "1,5", "81 40 00 00", ""},
    {QLocale::C, "abc", "", "Špatně zadaná hodnota."},
    {QLocale::C, "1e40", "", "Špatně zadaná hodnota."},
    {QLocale::C, "nan", "", "Špatně zadaná hodnota."},
    {QLocale::C, "", "", "Není vyplněno okno hodnoty K_sondy."},
};

// Refused entries must fail before anything reaches the port. 1e40 is a valid double but lies
// above the largest single, about 3.4e38, so it is refused like text that is no number.
TEST_P(Settings, ProbeConstantEntries)
{
    for (const EntryCase &c : EntryCases) {
        SCOPED_TRACE(c.typed);
        QLocale::setDefault(QLocale(c.locale));
        tool.sim.clearLog();
        tool.dialogs.messages.clear();
        tool.mainWindow.probeConstantEdit->setText(QString::fromUtf8(c.typed));
        tool.click(tool.mainWindow.writeProbeConstantButton);
        if (*c.sent) {
            ASSERT_EQ(tool.requests(), (QStringList{"114/1132", "118/-1"}));
            EXPECT_EQ(dataHex(0), c.sent);
        } else {
            EXPECT_TRUE(tool.requests().isEmpty());
        }
        EXPECT_EQ(tool.dialogs.messages.join('|').toStdString(), c.message);
        EXPECT_TRUE(tool.allLocked(false));
        tool.mainWindow.probeConstantEdit->clear();
        QCoreApplication::processEvents(); // the next click comes later
    }
}

TEST_P(Settings, CoefficientShownWithThreeDecimalsAndWrittenAsShown)
{
    tx().setEepromFloat(92, 2.0f);
    tool.click(tool.mainWindow.readLiquidCoefficientButton);
    EXPECT_EQ(tool.mainWindow.liquidCoefficientEdit->text(), "2.000");
    tx().setEepromFloat(92, 0.0205f);
    tool.click(tool.mainWindow.readLiquidCoefficientButton);
    EXPECT_EQ(tool.mainWindow.liquidCoefficientEdit->text(),
              "0.021"); // the single is a little above 0.0205
    tool.sim.clearLog();
    tool.click(tool.mainWindow.writeLiquidCoefficientButton);
    EXPECT_EQ(tool.requests(), (QStringList{"114/92", "118/-1"}));
    // Reading and writing back is not neutral: the cell held 0.0205, the field showed 0.021, and
    // that is now stored.
    EXPECT_EQ(tx().eepromFloat(92), 0.021f);

    tool.sim.clearLog();
    tool.mainWindow.liquidCoefficientEdit->clear();
    tool.click(tool.mainWindow.writeLiquidCoefficientButton);
    EXPECT_EQ(tool.dialogs.messages.last(),
              "Není vyplněno okno hodnoty Teplotního koeficientu kapaliny.");
    EXPECT_TRUE(tool.requests().isEmpty());

    failCommand(114);
    tool.mainWindow.liquidCoefficientEdit->setText("1,5");
    tool.click(tool.mainWindow.writeLiquidCoefficientButton);
    // Unlike the probe constant, a failed coefficient write is not read back: three attempts and
    // no 113. That they were sent at all shows that "1,5" was accepted.
    EXPECT_EQ(tool.requests(), (QStringList{"114/92", "114/92", "114/92"}));
}

TEST_P(Settings, ZeroCalibrationMeasureStoreAndClear)
{
    tx().setOutOfLiquid(true); // 0.5 µS of leakage is all the probe sees
    tool.click(tool.mainWindow.measureZeroButton);
    EXPECT_EQ(tool.mainWindow.zeroValueEdit->text(), "0.500");
    EXPECT_EQ(tool.mainWindow.zeroStateLabel->text(), "Změřeno");
    EXPECT_EQ(tool.requests(), QStringList{"111/9"});

    // The answer to the confirmation; a "no" must leave the port untouched.
    tool.dialogs.answers = {false};
    tool.sim.clearLog();
    tool.click(tool.mainWindow.storeZeroButton);
    EXPECT_EQ(tool.dialogs.questions.last(), "Opravdu chcete uložit kalibrační data?");
    EXPECT_TRUE(tool.requests().isEmpty());

    tool.dialogs.answers = {true};
    // Moves the bar off its end value, so that the 100 checked below can only come from this
    // store.
    tool.mainWindow.transferBar->setValue(10);
    tool.click(tool.mainWindow.storeZeroButton);
    EXPECT_EQ(tool.requests(), QStringList{"114/1584"});
    // The field's 0.500 µS goes out as 0.5e-6 S, the same float four times, in one write of 16
    // bytes from 1584. No Reset follows, unlike after a probe constant.
    EXPECT_EQ(dataHex(0), "6C 06 37 BD 6C 06 37 BD 6C 06 37 BD 6C 06 37 BD");
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 100);

    tool.dialogs.answers = {true};
    tool.sim.clearLog();
    tool.click(tool.mainWindow.clearZeroCalibrationButton);
    EXPECT_EQ(tool.dialogs.questions.last(), "Opravdu chcete vynulovat minulou kalibraci?");
    EXPECT_EQ(tool.requests(), QStringList{"114/1584"});
    EXPECT_EQ(eepromHex(1584, 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(tool.mainWindow.zeroValueEdit->text(), "0.500"); // clearing leaves the field alone

    tool.dialogs.answers = {false};
    tool.sim.clearLog();
    tool.click(tool.mainWindow.clearZeroCalibrationButton);
    EXPECT_TRUE(tool.requests().isEmpty());
}

// Questions would be answered "yes" here, so a missing check would show up as a request. The empty
// question list shows that the value is checked before the user is asked.
TEST_P(Settings, ZeroCalibrationStoreRefusesWhatIsNoNumber)
{
    tool.dialogs.defaultAnswer = true;
    for (const char *typed : {"", "1.5x"}) {
        tool.mainWindow.zeroValueEdit->setText(typed);
        tool.click(tool.mainWindow.storeZeroButton);
    }
    EXPECT_TRUE(tool.requests().isEmpty());
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
    EXPECT_EQ(tool.dialogs.messages,
              (QStringList{"Není vyplněna hodnota.", "Špatný číselný formát."}));
}

TEST_P(Settings, ClearingWaitsForAnExchangeThatRuns)
{
    tool.sim.addFault(makeFault(FaultKind::Delay, 1, 300));
    tool.dialogs.defaultAnswer = true;
    // Starts as true, so the test also fails if the timer never fires during the exchange.
    bool enabledDuring = true;
    // 150 ms falls inside the 300 ms delay of the only answer. The click below returns after the
    // exchange, and its waiting lets timers run, which is how another handler can be entered
    // meanwhile.
    QTimer::singleShot(150, [&] {
        enabledDuring = tool.mainWindow.clearZeroCalibrationButton->isEnabled();
        tool.mainWindow.onClearZeroCalibration(); // as if the click got through anyway
    });
    tool.click(tool.mainWindow.readProbeConstantButton);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(tool.mainWindow.clearZeroCalibrationButton->isEnabled());
    EXPECT_EQ(tool.requests(), QStringList{"111/9"});
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
}

// The whole note field, 60 cells from 512 to 571, padding included.
QByteArray noteCells(tk4sim::Transmitter &tx)
{
    QByteArray cells;
    for (int a = 512; a < 572; ++a)
        cells.append(char(tx.eeprom(a)));
    return cells;
}

// The same 60 cells are cut differently each way: written as 3 x 20 (512, 532, 552), read as 4 x
// 15 (512, 527, 542, 557). Leading spaces survive, while trailing ones are lost on reading, since
// they look the same as the padding.
TEST_P(Settings, NoteWrittenInThreeChunksAndReadInFour)
{
    tool.mainWindow.userNoteEdit->setText(QString::fromUtf8("  čerpadlo ř ž  "));
    tool.click(tool.mainWindow.writeNoteButton);
    EXPECT_EQ(tool.requests(), (QStringList{"114/512", "114/532", "114/552"}));
    // Split in two because a hex escape takes every hex digit after it: the "e" of "erpadlo" would
    // become part of \xE8.
    QByteArray expected("  \xE8"
                        "erpadlo \xF8 \x9E");
    expected = expected.leftJustified(60, ' ');
    EXPECT_EQ(noteCells(tx()), expected);
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 100);

    tool.sim.clearLog();
    tool.mainWindow.userNoteEdit->setText("jiný text");
    tool.click(tool.mainWindow.readNoteButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/512", "113/527", "113/542", "113/557"}));
    EXPECT_EQ(tool.mainWindow.userNoteEdit->text(), QString::fromUtf8("  čerpadlo ř ž"));
}

TEST_P(Settings, NoteOfSixtyCharactersAndNotesEndingInZeros)
{
    const QString full = QString(59, QLatin1Char('a')) + QLatin1Char('Z');
    tool.mainWindow.userNoteEdit->setText(full);
    tool.click(tool.mainWindow.writeNoteButton);
    // 571 is the last cell, 512 + 59: a note of full length loses nothing.
    EXPECT_EQ(tx().eeprom(571), 'Z');

    for (int a = 512; a < 572; ++a)
        tx().setEeprom(a, 0);
    tx().setEeprom(512, 'A');
    tx().setEeprom(513, 'B');
    tx().setEeprom(514, 0); // a zero inside ends the text the edit shows
    tx().setEeprom(515, 'C');
    tool.click(tool.mainWindow.readNoteButton);
    EXPECT_EQ(tool.mainWindow.userNoteEdit->text(), "AB");

    tool.mainWindow.userNoteEdit->clear();
    tool.click(tool.mainWindow.writeNoteButton);
    // An empty note is stored as 60 spaces, not zeros, and reads back as empty. The "x" set next
    // proves that the read replaced the text.
    EXPECT_EQ(noteCells(tx()), QByteArray(60, ' '));
    tool.mainWindow.userNoteEdit->setText("x");
    tool.click(tool.mainWindow.readNoteButton);
    EXPECT_EQ(tool.mainWindow.userNoteEdit->text(), "");
}

TEST_P(Settings, FailedThirdNoteWriteLeavesTheOldTail)
{
    tool.mainWindow.userNoteEdit->setText(QString(60, QLatin1Char('o')));
    tool.click(tool.mainWindow.writeNoteButton);
    FaultRule silence = makeFault(FaultKind::Silence);
    silence.command = 114;
    // Armed only after the first note is stored, as that write passes 532 too. The silence begins
    // once the second chunk has been requested, so it hits the attempts at 552.
    tool.addFaultAfter([](const auto &e) { return e.address == 532; }, silence);
    tool.sim.clearLog();
    tool.mainWindow.userNoteEdit->setText(QString(60, QLatin1Char('n')));
    tool.click(tool.mainWindow.writeNoteButton);
    EXPECT_EQ(noteCells(tx()), QByteArray(40, 'n') + QByteArray(20, 'o'));
    // Two of three chunks done: 66.7 % rounded to 67. The bar stays where the write broke off.
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 67);
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Chyba komunikace"});

    // A failed read leaves the edit as it was.
    tool.mainWindow.userNoteEdit->setText("kept");
    failCommand(113);
    tool.click(tool.mainWindow.readNoteButton);
    EXPECT_EQ(tool.mainWindow.userNoteEdit->text(), "kept");
}

TEST_P(Settings, NoteCharactersOutsideTheCodePageBecomeQuestionMarks)
{
    tool.mainWindow.userNoteEdit->setText(QString::fromUtf8("Жx€"));
    tool.click(tool.mainWindow.writeNoteButton);
    // Ж has no code in the page and becomes "?", the euro sign has one (80), and the fourth cell
    // is already padding.
    EXPECT_EQ(noteCells(tx()).left(4), QByteArray("?x\x80 "));
}

// Each test runs once per rig, so an expectation here has to hold for both.
INSTANTIATE_TEST_SUITE_P(Rigs, Settings, testing::Values(RigKind::Windows, RigKind::Program),
                         rigName);

} // namespace
