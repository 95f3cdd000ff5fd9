// ProPar exchanges whose answers come late on purpose.
#include <gtest/gtest.h>

#include "modbuslabfixture.h"
#include "tavlo/elflow.h"
#include "tavlo/flowserver.h"
#include "tavlo/propar.h"

namespace {
class ProParTiming : public ModbusLabTest {
protected:
    void Late(int ms) {
        auto lock = Sim.Lab.Lock();
        Lab.ElflowLine->Faults.LateMs = ms;
    }
};
} // namespace

// An answer that comes after its exchange gave up is not taken for the answer to the next
// request: the serial number's answer arrives while the capacity is asked for.
TEST_F(ProParTiming, ALateAnswerIsNotTakenForTheNextOne) {
    TProParPort propar;
    propar.SetPort(QStringLiteral("COM10"));
    propar.SetReadoutTimeoutMS(300);
    Late(900);
    const TProParAnswer first = propar.ReadItem(TModbusLab::ElflowNode1, FlowParam::SerialNumber);
    EXPECT_EQ(first.Outcome, TProParOutcome::NoAnswer);
    propar.SetReadoutTimeoutMS(5000);
    const TProParAnswer second = propar.ReadItem(TModbusLab::ElflowNode1, FlowParam::Capacity);
    ASSERT_TRUE(second.Ok()) << second.Error.toStdString();
    EXPECT_EQ(second.Number, 200);
    // Both answers came during the second exchange, the stale one first.
    EXPECT_EQ(propar.LastInput().count(':'), 2) << propar.LastInput().toStdString();
    EXPECT_TRUE(propar.LastInput().startsWith(":1003027163")) << propar.LastInput().toStdString();
}

// A controller that answers late, but within the second a bench allows, is read.
TEST_F(ProParTiming, ASlowControllerIsWaitedFor) {
    Late(600);
    const TElflowReading r = ReadElflowItem(QStringLiteral("COM10"), TModbusLab::ElflowNode2, FlowParam::Gas);
    EXPECT_TRUE(r.Ok) << r.Cause.toStdString();
    EXPECT_EQ(r.Text, "O2");
}
