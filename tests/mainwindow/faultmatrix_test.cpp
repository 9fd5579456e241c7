// Every fault of the line against the operations that write or read the most: what the
// technician is told, what goes over the line after it, and what the transmitter's EEPROM
// holds afterwards (exactly the writes it carried out: nothing lost, nothing extra).
#include "numbertext.h"
#include "toolrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

enum class Op { Reading, ProbeWrite, ConfigurationWrite, NoteWrite, ComparatorWrite };

struct Operation
{
    Op op;
    const char *name;
    QStringList before;          // requests before the one that meets the fault
    QString target;              // the request that meets the fault
    QStringList afterGood;       // what follows when it succeeds
    QStringList afterFailed;     // what follows when it fails (the port still there)
    int openMessagesAfterVanish; // open failures of the steps that still try after it
    const char *afterVanish;     // what the operation says after them, if anything
    const char *afterFailure;    // what it says after "Chyba komunikace", if anything
};

const char *const LeftStopped = "Převodník zůstal zastaven s částí nové konfigurace. Zápis "
                                "konfigurace je třeba zopakovat.";

const char *const PartWritten = "Převodník nyní obsahuje jen část nové konfigurace. Zápis "
                                "konfigurace je třeba zopakovat.";

const QStringList FactoryWrites = {"114/0",   "114/12",  "114/24",   "114/96",
                                   "114/100", "114/112", "114/1127", "114/448",
                                   "114/171", "114/172", "114/605"};

const Operation Operations[] = {
    {Op::Reading,
     "Reading",
     {"111/1", "111/3"},
     "111/2",
     {"111/3", "111/9"},
     {},
     0,
     nullptr,
     nullptr},
    {Op::ProbeWrite, "ProbeWrite", {}, "114/1132", {"118/-1"}, {}, 0, nullptr, nullptr},
    {Op::ConfigurationWrite,
     "ConfigurationWrite",
     QStringList{"113/36", "115/-1"} + FactoryWrites,
     "114/60",
     {"114/52", "114/416", "113/113", "114/113", "114/368", "116/-1", "118/-1"},
     {"116/-1", "118/-1"},
     1,
     LeftStopped,
     PartWritten},
    {Op::NoteWrite, "NoteWrite", {"114/512"}, "114/532", {"114/552"}, {}, 0, nullptr, nullptr},
    {Op::ComparatorWrite,
     "ComparatorWrite",
     {"113/1084", "114/1072"},
     "114/1040",
     {"114/1080", "118/-1"},
     {"118/-1"},
     1,
     nullptr,
     nullptr},
};

struct Fault
{
    const char *name;
    FaultRule rule;
    int attempts;  // attempts of the target request on the line
    bool succeeds; // the exchange ends well
};

const Fault Faults[] = {
    {"Silence", makeFault(FaultKind::Silence, 3), 3, false},
    {"BadCheck", makeFault(FaultKind::BadCheck, 3), 3, false},
    {"BadAddress", makeFault(FaultKind::BadAddress, 3), 3, false},
    {"BadDelimiter", makeFault(FaultKind::BadDelimiter, 3), 3, false},
    {"Truncated", makeFault(FaultKind::Truncated, 3), 3, false},
    {"ByteByByte", makeFault(FaultKind::Gaps, 1, 20), 1, true},
    {"TrailingByte", makeFault(FaultKind::Trailing, 1), 1, false},
    {"LateOnAttempt2", makeFault(FaultKind::Late, 2, -1, 2), 2, true},
    {"LateOnAttempt3", makeFault(FaultKind::Late, 3, -1, 3), 3, true},
    {"PortGone", makeFault(FaultKind::Vanish, 1), 1, false},
};

class FaultMatrix : public testing::TestWithParam<std::tuple<int, int>>
{
protected:
    const Operation &operation() const { return Operations[std::get<0>(GetParam())]; }
    const Fault &fault() const { return Faults[std::get<1>(GetParam())]; }
    tk4sim::Transmitter &tx() { return tool.sim.transmitter(); }

    void prepare()
    {
        tk4::MainWindow &f = tool.mainWindow;
        switch (operation().op) {
        case Op::Reading:
            break;
        case Op::ProbeWrite:
            f.probeConstantEdit->setText("1.25");
            break;
        case Op::ConfigurationWrite:
            for (auto [a, v] : {std::pair{36, 0.0f}, {40, 16.0f}, {44, 4.0f}, {48, 20.0f}})
                tx().setEepromFloat(a, v);
            f.rangeStartEdit->setText("100");
            f.rangeEndEdit->setText("2000");
            f.sensorGroup->setItemIndex(1);
            f.compensationCombo->setEditText("Zapnuta");
            tool.dialogs.answers = {true};
            break;
        case Op::NoteWrite:
            f.userNoteEdit->setText(QString(60, QLatin1Char('n')));
            break;
        case Op::ComparatorWrite:
            f.switchOnLimitEdit->setText("1600");
            f.switchOffLimitEdit->setText("1200");
            f.switchOnDelayEdit->setText("9");
            f.switchOffDelayEdit->setText("8");
            break;
        }
    }

    QAbstractButton *button() const
    {
        const tk4::MainWindow &f = tool.mainWindow;
        switch (operation().op) {
        case Op::Reading:
            return f.readConductivityButton;
        case Op::ProbeWrite:
            return f.writeProbeConstantButton;
        case Op::ConfigurationWrite:
            return f.writeConfigurationButton;
        case Op::NoteWrite:
            return f.writeNoteButton;
        case Op::ComparatorWrite:
            return f.writeComparatorButton;
        }
        return nullptr;
    }

    // The fault meets the target request from its first attempt on.
    void armFault()
    {
        const QStringList &before = operation().before;
        if (before.isEmpty()) {
            tool.sim.addFault(fault().rule);
            return;
        }
        // At the request just before the target (the reading asks record 3 twice).
        const int triggerIndex = int(before.size());
        tool.addFaultAfter([triggerIndex](const auto &e) { return e.index == triggerIndex; },
                           fault().rule);
    }

    // The image before, with every write that the transmitter heard applied in order.
    QByteArray replay(QByteArray image) const
    {
        for (const auto &e : tool.sim.requestLog()) {
            const bool heard = e.forMe && !e.faults.contains("silence") &&
                               !e.faults.contains("late") && !e.faults.contains("vanish");
            if (e.command == 114 && heard)
                image.replace(e.address, e.data.size(), e.data);
        }
        return image;
    }

    ToolRig tool;
};

TEST_P(FaultMatrix, OutcomeAndMemory)
{
    const Operation &op = operation();
    const Fault &f = fault();
    const bool vanishes = f.rule.kind == FaultKind::Vanish;
    prepare();
    const QByteArray before = tx().eepromImage();
    const float constantBefore = tx().eepromFloat(1132);
    armFault();
    tool.click(button());

    // The requests on the line.
    QStringList expected = op.before;
    for (int i = 0; i < f.attempts; ++i)
        expected << op.target;
    // A probe constant write that did not end cleanly is read back: a transmitter that heard
    // it holds the new constant, which Reset then puts in force.
    const bool probeReadBack = op.op == Op::ProbeWrite && !f.succeeds;
    const bool probeHeard = probeReadBack && !vanishes && f.rule.kind != FaultKind::Silence;
    if (f.succeeds)
        expected << op.afterGood;
    else if (!vanishes)
        expected << op.afterFailed;
    if (probeReadBack && !vanishes)
        expected << QStringLiteral("113/1132");
    if (probeHeard)
        expected << QStringLiteral("118/-1");
    EXPECT_EQ(tool.requests(), expected);

    // What the technician is told.
    QStringList messages;
    if (vanishes) {
        const QString open =
            QStringLiteral("Nejde inicializovat %1 port\nZařízení %1 neexistuje. Je USB adaptér "
                           "připojen? Port lze znovu vybrat v okně Komunikace.")
                .arg(tool.sim.linkPath());
        messages = QStringList(1 + op.openMessagesAfterVanish + (probeReadBack ? 1 : 0), open);
        if (op.afterVanish)
            messages << QString::fromUtf8(op.afterVanish);
        if (probeReadBack)
            messages << QStringLiteral("Zápis K_sondy nebyl potvrzen a EEPROM 1132 nešla přečíst: "
                                       "není známo, zda převodník konstantu 1.25 uložil.");
    } else if (!f.succeeds) {
        messages = QStringList{"Chyba komunikace"};
        if (op.afterFailure)
            messages << QString::fromUtf8(op.afterFailure);
        if (probeHeard)
            messages << QStringLiteral("Odpověď na zápis K_sondy nebyla v pořádku, zpětné čtení "
                                       "EEPROM 1132 však ukazuje, že převodník konstantu 1.25 "
                                       "uložil: zapsáno.");
        else if (probeReadBack)
            messages << QStringLiteral("Zpětné čtení EEPROM 1132: převodník má uloženou konstantu "
                                       "%1; K_sondy 1.25 zapsána nebyla.")
                            .arg(tk4::formatGeneral(constantBefore, 7, QLatin1Char('.')));
    }
    EXPECT_EQ(tool.dialogs.messages, messages);

    // The memory holds exactly what was carried out.
    EXPECT_EQ(tx().eepromImage(), replay(before));
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_EQ(tx().isStopped(), vanishes && op.op == Op::ConfigurationWrite);

    // The group's own outcome.
    tk4::MainWindow &form = tool.mainWindow;
    switch (op.op) {
    case Op::Reading:
        EXPECT_FALSE(form.resistanceEdit->text().isEmpty());
        EXPECT_EQ(form.temperatureEdit->text().isEmpty(), !f.succeeds);
        EXPECT_EQ(form.compensatedConductivityEdit->text().isEmpty(), !f.succeeds);
        break;
    case Op::ProbeWrite:
        break;
    case Op::ConfigurationWrite:
        EXPECT_EQ(form.transferBar->value(), vanishes ? 22 : 100);
        break;
    case Op::NoteWrite:
        EXPECT_EQ(form.transferBar->value(), f.succeeds ? 100 : 33);
        break;
    case Op::ComparatorWrite:
        EXPECT_EQ(form.transferBar->value(), f.succeeds ? 100 : 25);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix,
                         testing::Combine(testing::Range(0, int(std::size(Operations))),
                                          testing::Range(0, int(std::size(Faults)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &info) {
                             return std::string(Operations[std::get<0>(info.param)].name) + "_" +
                                    Faults[std::get<1>(info.param)].name;
                         });

} // namespace
