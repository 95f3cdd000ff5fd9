// ProPar frames and answers, byte for byte against the protocol's examples, and the
// simulated controllers' answers to them.
#include <gtest/gtest.h>

#include "tavlo/propar.h"
#include "tavlosim/simpropar.h"

#include <cmath>

namespace {
const TProParParameter& Item(int item) {
    const TProParParameter* p = ProPar::ParameterOfItem(item);
    EXPECT_NE(p, nullptr) << item;
    static const TProParParameter none{0, 0, 0, TProParKind::Char, ""};
    return p ? *p : none;
}

constexpr TProParParameter Measure{8, 1, 0, TProParKind::SignedInt, "measure"};
} // namespace

TEST(ProParFrames, RequestsAsTheProtocolWritesThem) {
    const struct {
        QByteArray Frame, Expected;
    } cases[] = {
        // Read the measure of node 3 (the index bytes being the real process and parameter).
        {ProPar::ReadRequest(3, Measure), ":06030401200120\r\n"},
        // Read fMeasure of the instrument on the port.
        {ProPar::ReadRequest(0x80, Item(205)), ":06800421402140\r\n"},
        // Read the capacity unit, a string of any length.
        {ProPar::ReadRequest(0x80, Item(129)), ":078004017F017F00\r\n"},
        // Write setpoint 16000 (50 %) to node 3, with status; 100 % to the instrument on the port.
        {ProPar::WriteRequest(3, Item(9), QByteArray::fromHex("3E80")), ":06030101213E80\r\n"},
        {ProPar::WriteRequest(0x80, Item(9), QByteArray::fromHex("7D00")), ":06800101217D00\r\n"},
        // Control mode 18 (RS232 setpoint), with status.
        {ProPar::WriteRequest(0x80, Item(12), QByteArray::fromHex("12")), ":058001010412\r\n"},
        // The device type of node 3.
        {ProPar::ReadRequest(3, Item(90)), ":0703047161716100\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Frame, c.Expected);
}

TEST(ProParFrames, ValuesAreEncodedForTheirKind) {
    struct TCase {
        TProParKind Kind;
        double Value;
        const char* Hex; // nullptr: refused
    };
    const TCase cases[] = {
        {TProParKind::Int, 16000, "3E80"},       {TProParKind::Int, 32000, "7D00"},
        {TProParKind::Int, 65535, "FFFF"},       {TProParKind::Int, 65536, nullptr},
        {TProParKind::Int, -1, nullptr},         {TProParKind::Int, 12.5, nullptr},
        {TProParKind::Char, 18, "12"},           {TProParKind::Char, 256, nullptr},
        {TProParKind::Float, 1.0, "3F800000"},   {TProParKind::Float, 25.0, "41C80000"},
        {TProParKind::Float, NAN, nullptr},      {TProParKind::Float, 1e39, nullptr},
        {TProParKind::SignedInt, -23593, "A3D7"}, {TProParKind::SignedInt, 41942, "A3D6"},
        {TProParKind::SignedInt, 41943, nullptr}, {TProParKind::Long, 4294967295.0, "FFFFFFFF"},
        {TProParKind::String, 1, nullptr},
    };
    for (const TCase& c : cases) {
        QByteArray bytes;
        QString error;
        const bool ok = ProPar::EncodeNumber(c.Kind, c.Value, bytes, error);
        EXPECT_EQ(ok, c.Hex != nullptr) << c.Value;
        if (c.Hex) {
            EXPECT_EQ(bytes.toHex().toUpper(), QByteArray(c.Hex)) << c.Value;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.Value;
        }
    }
    QByteArray text;
    QString error;
    ASSERT_TRUE(ProPar::EncodeText(QStringLiteral("Line 2"), text, error));
    EXPECT_EQ(text, QByteArray("\x06Line 2"));
    EXPECT_FALSE(ProPar::EncodeText(QString(57, u'x'), text, error));
}

TEST(ProParAnswers, ReadAnswersDecodeToTheirValues) {
    struct TCase {
        QByteArray Text;
        int Node;
        const TProParParameter* Parameter;
        TProParOutcome Outcome;
        double Number;    // NaN: no number expected
        QString Text2;    // the string value
        int Code = 0;
    };
    const double none = std::nan("");
    const std::vector<TCase> cases = {
        // Measure 16000 = 50 % from node 3; the same in lower case.
        {":06030201203E80", 3, &Measure, TProParOutcome::Ok, 16000, {}},
        {":06030201203e80", 3, &Measure, TProParOutcome::Ok, 16000, {}},
        // The measure's own signed reading: 41942 is the top, 41943 stands for -23593.
        {":0603020120A3D6", 3, &Measure, TProParOutcome::Ok, 41942, {}},
        {":0603020120A3D7", 3, &Measure, TProParOutcome::Ok, -23593, {}},
        {":0603020120FFFF", 3, &Measure, TProParOutcome::Ok, -1, {}},
        // fMeasure 25.0 of the instrument on the port.
        {":088002214041C80000", 0x80, &Item(205), TProParOutcome::Ok, 25, {}},
        // The capacity unit in a fixed length, and in any length with its zero byte.
        {":0C8002017F076D6C6E2F6D696E", 0x80, &Item(129), TProParOutcome::Ok, none, "mln/min"},
        {":0D8002017F006D6C6E2F6D696E00", 0x80, &Item(129), TProParOutcome::Ok, none, "mln/min"},
        // A fluid name padded with blanks.
        {":0F800201710A4E322020202020202020", 0x80, &Item(25), TProParOutcome::Ok, none, "N2"},
        // A status message in place of the value: parameter number error.
        {":0403000405", 3, &Measure, TProParOutcome::Status, none, {}, 4},
        // The interface's error frame: the length byte of the request was wrong.
        {":0103", 3, &Measure, TProParOutcome::LineError, none, {}, 3},
        // Answers to other requests: another node, another parameter (the manual's index 1).
        {":06040201203E80", 3, &Measure, TProParOutcome::Foreign, none, {}},
        {":06030201213E80", 3, &Measure, TProParOutcome::Foreign, none, {}},
        // The status of a write answers no read.
        {":0403000005", 3, &Measure, TProParOutcome::Foreign, none, {}},
        // Garbled: length byte, digits, a cut value, a float that is no number, a string
        // with bytes after its end, no ':'.
        {":07030201203E80", 3, &Measure, TProParOutcome::Garbled, none, {}},
        {":06030201203G80", 3, &Measure, TProParOutcome::Garbled, none, {}},
        {":05030201203E", 3, &Measure, TProParOutcome::Garbled, none, {}},
        {":0880022140FFC00000", 0x80, &Item(205), TProParOutcome::Garbled, none, {}},
        {":098002017F00414200FF", 0x80, &Item(129), TProParOutcome::Garbled, none, {}},
        {"06030201203E80", 3, &Measure, TProParOutcome::Garbled, none, {}},
        {":", 3, &Measure, TProParOutcome::Garbled, none, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        const TProParAnswer a = ProPar::DecodeReadAnswer(c.Text, static_cast<uint8_t>(c.Node), *c.Parameter);
        EXPECT_EQ(a.Outcome, c.Outcome) << a.Error.toStdString();
        if (std::isnan(c.Number)) {
            EXPECT_TRUE(std::isnan(a.Number));
        } else {
            EXPECT_EQ(a.Number, c.Number);
        }
        EXPECT_EQ(a.Text, c.Text2);
        EXPECT_EQ(a.Code, c.Code);
        EXPECT_EQ(a.Error.isEmpty(), a.Ok());
    }
}

TEST(ProParAnswers, WriteAnswersAndStatusTexts) {
    const struct {
        QByteArray Text;
        TProParOutcome Outcome;
        int Code;
        const char* Error;
    } cases[] = {
        {":0403000005", TProParOutcome::Ok, 0, ""},
        {":040300000D05", TProParOutcome::Garbled, 0, nullptr},
        {":0403000D05", TProParOutcome::Status, 13, "the instrument answers status 13: read-only parameter"},
        {":0403000605", TProParOutcome::Status, 6, "the instrument answers status 6: parameter value error"},
        {":0109", TProParOutcome::LineError, 9,
         "the interface reports error 9: no answer from the node in time"},
        {":0480000005", TProParOutcome::Foreign, 0, nullptr},
        {":06030201203E80", TProParOutcome::Foreign, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        const TProParAnswer a = ProPar::DecodeWriteAnswer(c.Text, 3);
        EXPECT_EQ(a.Outcome, c.Outcome) << a.Error.toStdString();
        EXPECT_EQ(a.Code, c.Code);
        if (c.Error) {
            EXPECT_EQ(a.Error, QString::fromLatin1(c.Error));
        }
    }
    EXPECT_EQ(ProPar::StatusText(0x04), "parameter number error");
    EXPECT_EQ(ProPar::StatusText(0x23), "module buffer overflow");
    EXPECT_EQ(ProPar::StatusText(0x24), "unknown status");
    EXPECT_TRUE(ProPar::IsFinalStatus(0x05));
    EXPECT_FALSE(ProPar::IsFinalStatus(0x01)); // process claimed: may pass
    EXPECT_EQ(ProPar::ItemName(Item(205)), "P(205) fMeasure");
    EXPECT_EQ(ProPar::ParameterOfItem(206)->Process, 33);
    EXPECT_EQ(ProPar::ParameterOfItem(3), nullptr);
}

// The simulated controllers answer the protocol's own examples.
class SimProPar : public ::testing::Test {
protected:
    SimProPar() {
        Line.Plug(3, First);
        Line.Plug(5, Second);
        Second->Capacity = 50;
    }
    TSimProParLine Line;
    std::shared_ptr<TSimElflowController> First = std::make_shared<TSimElflowController>();
    std::shared_ptr<TSimElflowController> Second = std::make_shared<TSimElflowController>();
};

TEST_F(SimProPar, AnswersReadsWritesAndTheirErrors) {
    First->Setpoint = 16000;
    First->Flow = 100; // 50 % of 200
    const struct {
        QByteArray Request, Answer;
    } cases[] = {
        {":06030401200120", ":06030201203E80\r\n"},
        {":06800401200120", ":06800201203E80\r\n"}, // the instrument on the port is node 3
        {":06030401210120", ":06030201213E80\r\n"}, // index 1, as the manual's example
        {":06030101213E80", ":0403000005\r\n"},
        {":078004017F017F07", ":0C8002017F076D6C6E2F6D696E\r\n"},
        {":078004017F017F00", ":0D8002017F006D6C6E2F6D696E00\r\n"},
        {":06800421402140", ":088002214042C80000\r\n"},
        // The device type in any length: "DMFC" padded to its six characters.
        {":0703047161716100", ":0C0302716100444D4643202000\r\n"},
        {":06030401250125", ":0403000401\r\n"}, // no parameter 5 in process 1
        {":06030409200920", ":0403000301\r\n"}, // no process 9
        {":06030401400140", ":0403000501\r\n"}, // the measure is no float
        {":06030101217D01", ":0403000601\r\n"}, // a setpoint above 100 %
        {":06030101207D00", ":0403000D01\r\n"}, // the measure is read-only
        {":06030501200120", ":0403000200\r\n"}, // no command 5
        {":06090401200120", ""},                   // no node 9: silence
        {":0603040120012", ":0104\r\n"},          // odd digits
        {":07030401200120", ":0103\r\n"},        // length byte
        {":058002010412", ""},                     // a write without status is not answered
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line.Answer(c.Request), c.Answer) << c.Request.toStdString();
    EXPECT_EQ(First->ControlMode, 18);
}

TEST_F(SimProPar, AnswersTheManualsChainedRequest) {
    // Serial number and user tag of process 113, measure, capacity, capacity unit and fluid
    // name of process 1, in one request to node 3.
    First->Serial = QStringLiteral("M6212345A");
    First->UserTag = QStringLiteral("Tavlo 2");
    First->Flow = 0;
    const QByteArray answer = Line.Answer(":1A0304F1EC7163006D71660001AE0120CF014DF0017F077101710A");
    ASSERT_TRUE(answer.startsWith(":370302F1EC004D36")) << answer.toStdString();
    ASSERT_TRUE(answer.endsWith("\r\n"));
    const QByteArray bytes = QByteArray::fromHex(answer.mid(1, answer.size() - 3));
    QByteArray expected = QByteArray::fromHex("370302F1EC00") + "M6212345A" + '\0';
    expected += QByteArray::fromHex("6D00") + "Tavlo 2" + '\0';
    expected += QByteArray::fromHex("01AE0000") + QByteArray::fromHex("CF43480000");
    expected += QByteArray::fromHex("F007") + "mln/min";
    expected += QByteArray::fromHex("710A") + "N2        ";
    EXPECT_EQ(bytes, expected);
}

TEST_F(SimProPar, ChainedWritesAndTheBus) {
    // The capacity alone is secured: refused.
    EXPECT_EQ(Line.Answer(":080301014D42C80000"), ":0403000D01\r\n");
    EXPECT_EQ(First->Capacity, 200);
    // Unlock (init reset 64), capacity 100, lock again (82): one chained write.
    EXPECT_EQ(Line.Answer(":0E0301800A40814D42C80000000A52"), ":040300000D\r\n");
    EXPECT_EQ(First->Capacity, 100);
    EXPECT_EQ(First->InitReset, 82);
    // The fSetpoint view moves the setpoint: 25 of 100 is 8000.
    EXPECT_EQ(Line.Answer(":080301214341C80000"), ":0403000007\r\n");
    EXPECT_EQ(First->Setpoint, 8000);
    // Node 3 tells its own address and the next one on the bus; node 5 is the last.
    EXPECT_EQ(Line.Answer(":06030400010001"), ":050302000103\r\n");
    EXPECT_EQ(Line.Answer(":06030400030003"), ":050302000305\r\n");
    EXPECT_EQ(Line.Answer(":06050400030003"), ":050502000300\r\n");
}
