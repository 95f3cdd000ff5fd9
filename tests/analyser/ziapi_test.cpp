/*
 * Tests TZIUtilities, which loads the analyser library from a path and resolves its entries, and
 * TziAPI, which wraps it with its own precondition codes. Both run against a simulated library
 * driven by TAVLO_ZISIM_ environment variables and an ini file. The fixture clears those variables
 * and the library path before and after every test, and table-driven tests also reset per case.
 * The tests fall into four groups: loading, lifecycle and result codes, node values, and events
 * and samples with their decoding.
 */
#include "tavlo/ziapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Every simulation variable the tests set. Reset unsets exactly these, so a key missing from this
// list would carry over into later tests.
const char* const KSimKeys[] = {"HOST", "PORT", "CONNECT_FAILURES", "OPTIONS", "R", "C", "RS",
                                "NOISE", "SEED", "FLAGS", "NODATA", "SEQUENCE", "CONFIG"};

void SetSim(const char* key, const QByteArray& value) {
    // The last argument 1 replaces a value set earlier in the same test.
    setenv((QByteArray("TAVLO_ZISIM_") + key).constData(), value.constData(), 1);
}

const QString KHost = QStringLiteral("mf-dev1234");
// Written in capitals while events report the path in lower case; the simulation matches node
// paths ignoring case.
const QString KSamplePath = QStringLiteral("/DEV1234/IMPS/0/SAMPLE");

class ZiApiTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        for (const char* key : KSimKeys)
            unsetenv((QByteArray("TAVLO_ZISIM_") + key).constData());
        // An empty path restores the default place beside the test program, which the first test
        // checks.
        TZIUtilities::SetLibraryPath(QString());
    }

    static std::unique_ptr<TziAPI> Connected() {
        auto api = std::make_unique<TziAPI>(false);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failure is recorded and the object is returned anyway.
        EXPECT_EQ(api->Init(), 0);
        EXPECT_EQ(api->ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
        return api;
    }

    // Test signal on and the impedance module running.
    static void StartSignal(TziAPI& api, double frequency) {
        api.SetNodeValue("/dev1234/imps/0/freq", frequency);
        api.SetNodeValue("/dev1234/imps/0/output/amplitude", 0.1);
        api.SetNodeValue("/dev1234/imps/0/output/on", 1);
        api.SetNodeValue("/dev1234/imps/0/enable", 1);
    }
};

// ---- loading

TEST_F(ZiApiTest, ResolvesAllEntriesOfTheLibraryBesideTheProgram) {
    // With no path set, the library is looked for in Utility beside the program, and the display
    // name is that path relative to the program folder.
    EXPECT_EQ(TZIUtilities::LibraryPath(),
              QCoreApplication::applicationDirPath() + "/Utility/libziAPI-linux64.so");
    EXPECT_EQ(TZIUtilities::LibraryDisplayName(), "Utility/libziAPI-linux64.so");
    EXPECT_TRUE(TZIUtilities::DLLAvailable());
    TZIUtilities::LoadAPI();
    ASSERT_TRUE(TZIUtilities::Loaded()) << TZIUtilities::LoadError().toStdString();
    // All 80 entries resolve; the names at the first, a middle and the last index pin the table's
    // order.
    EXPECT_EQ(TZIUtilities::ResolvedCount(), 80);
    EXPECT_TRUE(TZIUtilities::MissingEntry().isEmpty());
    for (int i = 0; i < TZIUtilities::EntryCount; ++i)
        EXPECT_NE(TZIUtilities::Entry(i), nullptr) << TZIUtilities::EntryName(i);
    EXPECT_STREQ(TZIUtilities::EntryName(0), "ziAPIInit");
    EXPECT_STREQ(TZIUtilities::EntryName(46), "ReadMEMFile");
    EXPECT_STREQ(TZIUtilities::EntryName(79), "ziAPIDiscoveryGetValueS");
    // Unloading clears the resolved entries as well as the loaded state.
    TZIUtilities::UnloadAPI();
    EXPECT_FALSE(TZIUtilities::Loaded());
    EXPECT_EQ(TZIUtilities::Entry(0), nullptr);
}

TEST_F(ZiApiTest, LibraryStaysLoadedWhileAnyConnectionObjectLives) {
    // Constructing a TziAPI loads the library and only the last object's destruction unloads it,
    // so destroying first must leave it loaded for second.
    auto first = std::make_unique<TziAPI>(false);
    auto second = std::make_unique<TziAPI>(false);
    first.reset();
    ASSERT_TRUE(TZIUtilities::Loaded());
    EXPECT_EQ(second->Init(), 0);
    EXPECT_EQ(second->ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    second.reset();
    EXPECT_FALSE(TZIUtilities::Loaded());
}

TEST_F(ZiApiTest, MissingLibraryIsReportedWithItsPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Utility/libziAPI-linux64.so");
    TZIUtilities::SetLibraryPath(path);
    // DLLAvailable only looks for the file.
    EXPECT_FALSE(TZIUtilities::DLLAvailable());
    const QString message = path + " is unavailable";
    // With true, the constructor loads and initialises at once and throws when it cannot. The
    // message is the path followed by " is unavailable", and what() gives the same text in UTF-8.
    try {
        TziAPI api(true);
        ADD_FAILURE() << "no exception";
    } catch (const EZIAPIException& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_STREQ(e.what(), message.toUtf8().constData());
    }
    EXPECT_FALSE(TZIUtilities::Loaded());

    // With false, the failure waits for Init. The calls that need no library answer from the
    // wrapper: -1 for EventAdd, an empty version and ZI_WRAPPER_ENTRY_MISSING as LastResult.
    TziAPI api(false);
    EXPECT_FALSE(TZIUtilities::Loaded());
    try {
        api.Init();
        ADD_FAILURE() << "no exception";
    } catch (const EZIAPIException& e) {
        EXPECT_EQ(e.Message(), message);
    }
    EXPECT_FALSE(api.Initialized());
    EXPECT_EQ(api.EventAdd(), -1);
    EXPECT_EQ(api.EventCount(), 0);
    EXPECT_EQ(api.APIVersion(), QString());
    EXPECT_EQ(api.LastResult(), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.ResultText(ZI_WRAPPER_ENTRY_MISSING), "Library function is not available");
}

TEST_F(ZiApiTest, FileThatIsNoLibraryIsAvailableButNotLoaded) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Utility"));
    const QString path = dir.filePath("Utility/libziAPI-linux64.so");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();
    TZIUtilities::SetLibraryPath(path);
    // The file exists, so DLLAvailable is true, but loading fails and leaves a LoadError; both the
    // eager constructor and Init throw.
    EXPECT_TRUE(TZIUtilities::DLLAvailable());
    EXPECT_THROW(TziAPI(true), EZIAPIException);
    TziAPI api(false);
    EXPECT_FALSE(TZIUtilities::Loaded());
    EXPECT_FALSE(TZIUtilities::LoadError().isEmpty());
    EXPECT_THROW(api.Init(), EZIAPIException);
}

TEST_F(ZiApiTest, LibraryLackingANameIsLoadedAndItsLaterEntriesFailSafely) {
    // TAVLO_ZIAPI_LACKING names a library without ziAPISubscribe. Resolution stops at the first
    // missing name: indices 0 to 38 resolve, and index 39, the missing one, and all later ones
    // stay null.
    TZIUtilities::SetLibraryPath(TAVLO_ZIAPI_LACKING);
    TziAPI api(false);
    ASSERT_TRUE(TZIUtilities::Loaded());
    EXPECT_EQ(TZIUtilities::MissingEntry(), "ziAPISubscribe");
    EXPECT_EQ(TZIUtilities::ResolvedCount(), 39);
    EXPECT_NE(TZIUtilities::Entry(38), nullptr);
    for (int i = 39; i < TZIUtilities::EntryCount; ++i)
        EXPECT_EQ(TZIUtilities::Entry(i), nullptr) << TZIUtilities::EntryName(i);
    // The library does have the names after the missing one.
    void* own = dlopen(TAVLO_ZIAPI_LACKING, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(dlsym(own, "ziAPISubscribe"), nullptr);
    EXPECT_NE(dlsym(own, "ziAPIUnSubscribe"), nullptr);
    EXPECT_NE(dlsym(own, "ziAPIPollDataEx"), nullptr);
    dlclose(own);

    // Entries before the missing one work; the later ones answer ZI_WRAPPER_ENTRY_MISSING.
    EXPECT_EQ(api.Init(), 0);
    EXPECT_EQ(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    api.SetNodeValue("/dev1234/imps/0/freq", 2000.0);
    EXPECT_EQ(api.LastResult(), 0);
    EXPECT_DOUBLE_EQ(api.GetNodeValue<double>("/dev1234/imps/0/freq"), 2000.0);
    const int index = api.EventAdd();
    EXPECT_EQ(index, 0);
    // Each call whose entry is null answers ZI_WRAPPER_ENTRY_MISSING instead of calling the
    // library.
    EXPECT_EQ(api.Subscribe(KSamplePath), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.Unsubscribe(KSamplePath), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.GetValueAsPollData(KSamplePath), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.LastResult(), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.PollData(index, 10), ZI_WRAPPER_ENTRY_MISSING);
    EXPECT_EQ(api.Disconnect(), 0);
    EXPECT_EQ(api.Deinit(), 0);
}

// ---- lifecycle and result codes

TEST_F(ZiApiTest, LifecycleAndItsWrapperCodes) {
    TziAPI api(false);
    EXPECT_FALSE(api.Initialized());
    EXPECT_FALSE(api.Connected());
    // A new object is neither initialised nor connected and has debugLevelFatal; connecting or
    // deinitialising before Init gives ZI_WRAPPER_NOT_INITIALIZED.
    EXPECT_EQ(api.DebugLevel(), debugLevelFatal);
    EXPECT_EQ(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), ZI_WRAPPER_NOT_INITIALIZED);
    EXPECT_EQ(api.Deinit(), ZI_WRAPPER_NOT_INITIALIZED);
    EXPECT_EQ(api.Init(), 0);
    EXPECT_TRUE(api.Initialized());
    EXPECT_EQ(api.APIVersion(), "Tavlo simulated ziAPI 1.0");
    EXPECT_EQ(api.LastResult(), 0);

    // A refused connection leaves a library code in LastResult; a second Init calls nothing.
    const int refused = api.ConnectEx(KHost, 9999, "ziAPI_Core", 6);
    EXPECT_NE(refused, 0);
    EXPECT_LE(refused, 0x9103);
    EXPECT_EQ(api.LastResult(), refused);
    EXPECT_FALSE(api.Connected());
    EXPECT_EQ(api.ResultText(refused), "Connection to the data server refused");
    // The second Init answers from the wrapper and leaves the refusal in LastResult.
    EXPECT_EQ(api.Init(), ZI_WRAPPER_ALREADY_INITIALIZED);
    EXPECT_EQ(api.LastResult(), refused);

    EXPECT_EQ(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    EXPECT_TRUE(api.Connected());
    EXPECT_EQ(api.ServerHost(), KHost);
    // Repeating a state change answers with its wrapper code: a second connect, disconnect or
    // deinit. Init works again after Deinit.
    EXPECT_EQ(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), ZI_WRAPPER_ALREADY_CONNECTED);
    EXPECT_EQ(api.Disconnect(), 0);
    EXPECT_FALSE(api.Connected());
    EXPECT_EQ(api.Disconnect(), ZI_WRAPPER_NOT_CONNECTED);
    EXPECT_EQ(api.Deinit(), 0);
    EXPECT_FALSE(api.Initialized());
    EXPECT_EQ(api.Deinit(), ZI_WRAPPER_NOT_INITIALIZED);
    EXPECT_EQ(api.Init(), 0);
}

TEST_F(ZiApiTest, DeinitOfAConnectedObjectEndsTheConnection) {
    auto api = Connected();
    // Deinit ends the connection, so the later Disconnect finds none.
    EXPECT_EQ(api->Deinit(), 0);
    EXPECT_FALSE(api->Connected());
    EXPECT_EQ(api->Disconnect(), ZI_WRAPPER_NOT_CONNECTED);
}

TEST_F(ZiApiTest, ConnectionRefusals) {
    struct Case {
        const char* Name;
        const char* Key;
        QByteArray Value;
        QString Host;
        quint16 Port;
        QString Implementation;
        int Level;
        bool Accepted;
    };
    // A null Key runs the default simulation. HOST in capitals still accepts the lower-case host,
    // so hosts are compared ignoring case. CONNECT_FAILURES -1 refuses every attempt, while 1
    // refuses only the first, as the next test shows.
    const Case cases[] = {
        {"default", nullptr, "", KHost, 8004, "ziAPI_Core", 6, true},
        {"other port", "PORT", "8010", KHost, 8010, "ziAPI_Core", 6, true},
        {"wrong port", nullptr, "", KHost, 8005, "ziAPI_Core", 6, false},
        {"host required", "HOST", "MF-DEV1234", "mf-dev1234", 8004, "ziAPI_Core", 6, true},
        {"wrong host", "HOST", "mf-dev1234", "mf-dev4321", 8004, "ziAPI_Core", 6, false},
        {"implementation", nullptr, "", KHost, 8004, "ziAPI_HF2", 6, false},
        {"api level", nullptr, "", KHost, 8004, "ziAPI_Core", 7, false},
        {"refusing", "CONNECT_FAILURES", "-1", KHost, 8004, "ziAPI_Core", 6, false},
    };
    for (const Case& c : cases) {
        // Reset per case, because the fixture resets only around the whole test.
        Reset();
        if (c.Key)
            SetSim(c.Key, c.Value);
        TziAPI api(false);
        ASSERT_EQ(api.Init(), 0);
        const int result = api.ConnectEx(c.Host, c.Port, c.Implementation, c.Level);
        EXPECT_EQ(result == 0, c.Accepted) << c.Name;
        EXPECT_EQ(api.Connected(), c.Accepted) << c.Name;
        EXPECT_EQ(api.LastResult(), result) << c.Name;
        // Refusals carry library codes: ZIWrapperResultText has no text for any of them, nor for
        // 0.
        EXPECT_TRUE(ZIWrapperResultText(result).isEmpty()) << c.Name;
    }
}

TEST_F(ZiApiTest, FirstConnectionRefusedSecondAccepted) {
    // The first attempt is refused, and the second, with the same arguments, is accepted.
    SetSim("CONNECT_FAILURES", "1");
    TziAPI api(false);
    ASSERT_EQ(api.Init(), 0);
    EXPECT_NE(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    EXPECT_EQ(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
}

TEST_F(ZiApiTest, PreconditionsAnswerWithoutCallingTheLibrary) {
    const auto connected = Connected();
    TziAPI initialised(false);
    ASSERT_EQ(initialised.Init(), 0);
    using Op = std::function<int()>;
    struct Case {
        const char* Name;
        TziAPI* Api;
        Op Call;
        int Code;
    };
    TziAPI* c = connected.get();
    TziAPI* i = &initialised;
    // By the WrapperTexts table, 0xF004 means no event allocated, 0xF008 an empty path, 0xF006 not
    // connected, and 0xF001 and 0xF005 already initialised or connected. Api names the object
    // whose LastResult must stay unchanged.
    const Case noEvents[] = {
        {"poll without events", c, [c] { return c->PollData(0, 0); }, 0xF004},
        {"subscribe empty", c, [c] { return c->Subscribe(""); }, 0xF008},
        {"unsubscribe empty", c, [c] { return c->Unsubscribe(""); }, 0xF008},
        {"poll unconnected", i, [i] { return i->PollData(0, 0); }, 0xF006},
        {"subscribe unconnected", i, [i] { return i->Subscribe(KSamplePath); }, 0xF006},
        {"unsubscribe unconnected", i, [i] { return i->Unsubscribe(KSamplePath); }, 0xF006},
        {"get as poll unconnected", i, [i] { return i->GetValueAsPollData("/"); }, 0xF006},
        {"disconnect unconnected", i, [i] { return i->Disconnect(); }, 0xF006},
        {"init twice", i, [i] { return i->Init(); }, 0xF001},
        {"connect twice", c, [c] { return c->ConnectEx(KHost, 8004, "ziAPI_Core", 6); }, 0xF005},
    };
    // After one EventAdd the count is 1, so index 1 equals the count and -1 is below 0; both get
    // 0xF003, out of bounds.
    const Case withEvent[] = {
        {"index = count", c, [c] { return c->PollData(1, 0); }, 0xF003},
        {"negative index", c, [c] { return c->PollData(-1, 0); }, 0xF003},
    };
    // Give both objects a library code in LastResult that the wrapper answers must keep.
    c->GetNodeValue<double>("/dev1234/no/such/node");
    const int before = c->LastResult();
    ASSERT_NE(before, 0);
    i->ConnectEx(KHost, 1, "ziAPI_Core", 6);
    const int beforeI = i->LastResult();
    ASSERT_NE(beforeI, 0);
    for (const Case& k : noEvents) {
        EXPECT_EQ(k.Call(), k.Code) << k.Name;
        EXPECT_EQ(k.Api->LastResult(), k.Api == c ? before : beforeI) << k.Name;
    }
    ASSERT_EQ(c->EventAdd(), 0);
    for (const Case& k : withEvent) {
        EXPECT_EQ(k.Call(), k.Code) << k.Name;
        EXPECT_EQ(c->LastResult(), before) << k.Name;
    }
    // Index 0 is valid once the event exists.
    EXPECT_EQ(c->PollData(0, 0), 0);
}

TEST_F(ZiApiTest, WrapperTexts) {
    // 61441 to 61448 are 0xF001 to 0xF008, the codes the wrapper answers with; a code outside
    // them, such as 0x8000, has no wrapper text.
    const std::pair<int, const char*> table[] = {
        {61441, "API is already initialized"},          {61442, "API is not initialized"},
        {61443, "Event index is out of bounds"},        {61444, "Event is not allocated"},
        {61445, "Data Server is already connected"},    {61446, "Data Server is not connected"},
        {61447, "API and Data Server version mismatch"}, {61448, "Path is not specified"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(ZIWrapperResultText(code), text) << code;
    EXPECT_TRUE(ZIWrapperResultText(0x8000).isEmpty());
}

TEST_F(ZiApiTest, SubscribeLeavesLastResultAlone) {
    auto api = Connected();
    api->GetNodeValue<qint64>("/dev1234/no/such/node");
    const int before = api->LastResult();
    ASSERT_NE(before, 0);
    // Subscribe and Unsubscribe never write LastResult, whether they succeed or fail, unlike the
    // node value calls.
    EXPECT_EQ(api->Subscribe(KSamplePath), 0);
    EXPECT_EQ(api->Unsubscribe(KSamplePath), 0);
    EXPECT_NE(api->Subscribe("/elsewhere/node"), 0);
    EXPECT_EQ(api->LastResult(), before);
}

// ---- node values

TEST_F(ZiApiTest, NodeValuesOfEachType) {
    auto api = Connected();
    const QString unicode = QString::fromUtf8("Probe Ω µ € 𝄞");
    // A value beyond 32 bits must round-trip as a 64-bit integer, and it is read back through the
    // path in capitals.
    api->SetNodeValue("/dev1234/imps/0/mode", qint64(-5000000000));
    EXPECT_EQ(api->LastResult(), 0);
    EXPECT_EQ(api->GetNodeValue<qint64>("/DEV1234/IMPS/0/MODE"), -5000000000);
    api->SetNodeValue("/DEV1234/IMPS/0/DEMOD/RATE", 12.5);
    EXPECT_DOUBLE_EQ(api->GetNodeValue<double>("/dev1234/imps/0/demod/rate"), 12.5);
    api->SetNodeValue("/dev1234/system/name", QByteArray("bench A"));
    EXPECT_EQ(api->GetNodeValue<QByteArray>("/dev1234/system/name"), "bench A");
    // The text holds characters outside ASCII, one outside the basic plane, and must round-trip
    // whole.
    api->SetNodeValue("/dev1234/system/label", unicode);
    EXPECT_EQ(api->GetNodeValue<QString>("/dev1234/system/label"), unicode);
    EXPECT_EQ(api->LastResult(), 0);
    api->SetNodeValue("/dev1234/imps/0/bias/enable", 1); // plain int
    EXPECT_EQ(api->GetNodeValue<qint64>("/dev1234/imps/0/bias/enable"), 1);
    // Integers read as doubles and back.
    EXPECT_DOUBLE_EQ(api->GetNodeValue<double>("/dev1234/imps/0/mode"), -5e9);
    // An integer node reads as a double and as its decimal text.
    EXPECT_EQ(api->GetNodeValue<QString>("/dev1234/imps/0/bias/enable"), "1");

    // The runtime form.
    api->SetNodeValue("/dev1234/imps/0/auto/output", QVariant(1));
    EXPECT_EQ(api->GetNodeValue("/dev1234/imps/0/auto/output", QMetaType::fromType<qint64>()),
              QVariant(qint64(1)));
    api->SetNodeValue("/dev1234/imps/0/bias/value", QVariant(0.25));
    EXPECT_EQ(api->GetNodeValue("/dev1234/imps/0/bias/value", QMetaType::fromType<double>()),
              QVariant(0.25));
    // bool is not a supported type, so both setting and getting one throw EZIAPIException.
    try {
        api->SetNodeValue("/dev1234/imps/0/enable", QVariant(true));
        ADD_FAILURE() << "no exception";
    } catch (const EZIAPIException& e) {
        EXPECT_EQ(e.Message(), "Unknown or unsupported value type");
    }
    EXPECT_THROW(api->GetNodeValue("/dev1234/imps/0/enable", QMetaType::fromType<bool>()),
                 EZIAPIException);

    // An unknown node gives the library's code and the empty value.
    EXPECT_EQ(api->GetNodeValue<double>("/dev1234/no/such/node"), 0.0);
    EXPECT_NE(api->LastResult(), 0);
    EXPECT_EQ(api->ResultText(api->LastResult()), "Node not found");
}

TEST_F(ZiApiTest, NodeValuesNeedAConnection) {
    auto api = std::make_unique<TziAPI>(false);
    ASSERT_EQ(api->Init(), 0);
    api->ConnectEx(KHost, 1, "ziAPI_Core", 6);
    const int before = api->LastResult();
    // Before a connection, setting does nothing and getting returns zero or empty, and LastResult
    // keeps the refusal; even the bool variant, which throws when connected, returns quietly.
    api->SetNodeValue("/dev1234/imps/0/freq", 5.0);
    api->SetNodeValue("/dev1234/imps/0/mode", 1);
    api->SetNodeValue("/dev1234/x", QByteArray("a"));
    api->SetNodeValue("/dev1234/x", QString("a"));
    api->SetNodeValue("/dev1234/x", QVariant(true)); // no exception either
    EXPECT_EQ(api->LastResult(), before);
    EXPECT_EQ(api->GetNodeValue<qint64>("/dev1234/imps/0/mode"), 0);
    EXPECT_EQ(api->GetNodeValue<double>("/dev1234/imps/0/freq"), 0.0);
    EXPECT_EQ(api->GetNodeValue<QByteArray>("/dev1234/features/options"), QByteArray());
    EXPECT_EQ(api->GetNodeValue<QString>("/dev1234/features/options"), QString());
    EXPECT_EQ(api->LastResult(), before);
    // The value set before connecting did not reach the server.
    ASSERT_EQ(api->ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    // 1000 is the frequency the simulation starts with, so the 5 set earlier never reached it.
    EXPECT_DOUBLE_EQ(api->GetNodeValue<double>("/dev1234/imps/0/freq"), 1000.0);
}

TEST_F(ZiApiTest, OptionsTextWithAndWithoutF5M) {
    // Without OPTIONS the default includes F5M; spaces and commas both separate options, and an
    // empty value means none.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true}, {"IA,MD", false}, {"IA MD F5M", true}, {"", false}};
    for (const auto& [options, f5m] : cases) {
        Reset();
        if (options)
            SetSim("OPTIONS", options);
        auto api = Connected();
        const QString text = api->GetNodeValue<QString>("/dev1234/features/options");
        EXPECT_EQ(text.contains("F5M"), f5m) << (options ? options : "default");
        EXPECT_EQ(api->LastResult(), 0);
        // The frequency is limited by the options.
        api->SetNodeValue("/dev1234/imps/0/freq", 2e6);
        // Without F5M a 2e6 frequency reads back as 5e5.
        EXPECT_DOUBLE_EQ(api->GetNodeValue<double>("/dev1234/imps/0/freq"), f5m ? 2e6 : 5e5);
    }
}

// ---- events and samples

TEST_F(ZiApiTest, EventRecordsAndTheirDecoding) {
    auto event = std::make_unique<TZIEvent>();
    // The sample's fields at their offsets in the data.
    const double realz = 123.5, imagz = -45.25, frequency = 1e4;
    const uint32_t flags = 0x30;
    // The sample's fields sit at byte offsets 8 (realz), 16 (imagz), 24 (frequency) and 40 (flags)
    // of the event data.
    std::memcpy(event->data + 8, &realz, 8);
    std::memcpy(event->data + 16, &imagz, 8);
    std::memcpy(event->data + 24, &frequency, 8);
    std::memcpy(event->data + 40, &flags, 4);
    TZIImpedanceSample sample{};
    sample.realz = 7;
    event->value = nullptr;
    // A null value means no sample, and the target is left untouched.
    ImpedanceSampleOf(*event, sample);
    EXPECT_EQ(sample.realz, 7); // unchanged
    event->value = event->data;
    ImpedanceSampleOf(*event, sample);
    EXPECT_EQ(sample.realz, realz);
    EXPECT_EQ(sample.imagz, imagz);
    EXPECT_EQ(sample.frequency, frequency);
    EXPECT_EQ(sample.flags, flags);

    TEventValueImpedanceSample value;
    // TEventValueImpedanceSample decodes the same event and hands the sample back in a std::any.
    value.SetEvent(*event);
    EXPECT_EQ(std::any_cast<TZIImpedanceSample>(value.GetValue()).imagz, imagz);

    auto api = Connected();
    EXPECT_EQ(api->EventAdd(), 0);
    EXPECT_EQ(api->EventAdd(), 1);
    EXPECT_EQ(api->EventAdd(), 2);
    event->count = 99;
    // Index 3 is past the events 0 to 2, so the record is left as it is; a valid index with
    // nothing polled gives count 0 and a null value.
    api->GetEvents(3, *event);
    EXPECT_EQ(event->count, 99u); // untouched
    api->GetEvents(1, *event);
    EXPECT_EQ(event->count, 0u);
    EXPECT_EQ(event->value, nullptr);
    api->EventRemove(1);
    EXPECT_EQ(api->EventCount(), 2);
    // Removing an index that does not exist is ignored.
    api->EventRemove(5);
    EXPECT_EQ(api->EventCount(), 2);
    api->EventsClear();
    EXPECT_EQ(api->EventCount(), 0);
    api->EventAdd(); // released by the destructor
}

TEST_F(ZiApiTest, GetValueAsPollDataOfEmptyPathPollsEverything) {
    auto api = Connected();
    const int index = api->EventAdd();
    // An empty path queues every node's value. Each poll then brings one, so the loop reads until
    // a poll brings nothing, at most 100 times.
    EXPECT_EQ(api->GetValueAsPollData(""), 0);
    EXPECT_EQ(api->LastResult(), 0);
    auto event = std::make_unique<TZIEvent>();
    QStringList paths;
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(api->PollData(index, 0), 0);
        api->GetEvents(index, *event);
        if (event->count == 0)
            break;
        paths << QString::fromUtf8(reinterpret_cast<const char*>(event->path));
    }
    EXPECT_TRUE(paths.contains("/dev1234/features/options")) << paths.join(' ').toStdString();
    EXPECT_TRUE(paths.contains("/dev1234/imps/0/freq"));
}

TEST_F(ZiApiTest, SubscribedSamplesFollowTheRcSample) {
    // An RC sample: 10 ohm in series with 1000 ohm parallel to 100 nF, with noise 0.001 from a
    // fixed seed.
    SetSim("R", "1000");
    SetSim("C", "1e-7");
    SetSim("RS", "10");
    SetSim("NOISE", "0.001");
    SetSim("SEED", "7");
    auto api = Connected();
    const int index = api->EventAdd();
    auto event = std::make_unique<TZIEvent>();
    // 1591.55 is 1/(2π·1000·1e-7), where ωRC is 1 and z is 10 + 500 − 500j = 510 − 500j. The test
    // checks one frequency below, at and above that corner.
    for (const double f : {100.0, 1591.55, 20000.0}) {
        StartSignal(*api, f);
        ASSERT_EQ(api->Subscribe(KSamplePath), 0);
        ASSERT_EQ(api->PollData(index, 2000), 0);
        api->GetEvents(index, *event);
        ASSERT_GT(event->count, 0u) << f;
        EXPECT_NE(event->value, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(event->path), "/dev1234/imps/0/sample");
        TZIImpedanceSample s{};
        ImpedanceSampleOf(*event, s);
        // z = RS + R / (1 + jωRC); the tolerance of 1 % of |z| covers the noise.
        const std::complex<double> z =
            10.0 + 1000.0 / (1.0 + std::complex<double>(0, 2 * M_PI * f * 1000 * 1e-7));
        EXPECT_NEAR(s.realz, z.real(), 0.01 * std::abs(z)) << f;
        EXPECT_NEAR(s.imagz, z.imag(), 0.01 * std::abs(z)) << f;
        EXPECT_DOUBLE_EQ(s.frequency, f);
        EXPECT_EQ(s.flags, 0u);
        EXPECT_NEAR(s.phase, std::atan2(s.imagz, s.realz), 1e-12);
        EXPECT_EQ(api->Unsubscribe(KSamplePath), 0);
        // Nothing arrives once unsubscribed.
        ASSERT_EQ(api->PollData(index, 250), 0);
        api->GetEvents(index, *event);
        EXPECT_EQ(event->count, 0u);
        EXPECT_EQ(event->value, nullptr);
    }
}

TEST_F(ZiApiTest, SamplesArriveAtTheDemodulatorRate) {
    auto api = Connected();
    // A rate of 50 gives a sample every 20 ms, so about 50 arrive during the second's wait; 40 to
    // 60 allows for timing.
    api->SetNodeValue("/dev1234/imps/0/demod/rate", 50.0);
    StartSignal(*api, 1000);
    const int index = api->EventAdd();
    ASSERT_EQ(api->Subscribe(KSamplePath), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto event = std::make_unique<TZIEvent>();
    ASSERT_EQ(api->PollData(index, 0), 0);
    api->GetEvents(index, *event);
    EXPECT_GE(event->count, 40u);
    EXPECT_LE(event->count, 60u);
    TZIImpedanceSample first, second;
    // Samples lie 80 bytes apart in the event data.
    std::memcpy(&first, event->data, 80);
    std::memcpy(&second, event->data + 80, 80);
    // The time stamps count 60e6 per second: neighbours 20 ms apart differ by 1.2e6.
    EXPECT_NEAR(double(second.timeStamp - first.timeStamp) / 60e6, 0.02, 1e-6);
    // The drain leaves nothing behind: the next poll brings only what arrived since (a
    // sample every 20 ms; a loaded machine may take a while between the two).
    QElapsedTimer since;
    since.start();
    ASSERT_EQ(api->PollData(index, 0), 0);
    api->GetEvents(index, *event);
    // At most one sample per 20 ms elapsed, plus 2 to spare.
    EXPECT_LE(event->count, since.elapsed() / 20 + 2);
}

TEST_F(ZiApiTest, FlagsForcedOrSetByAMissingSignal) {
    struct Case {
        const char* Name;
        QByteArray Forced;
        bool OutputOn;
        uint32_t Expected;
    };
    // FLAGS takes hex or decimal ("72" is 0x48) and forces the sample's flags; with nothing forced
    // and the output off, the flags read 0x08.
    const Case cases[] = {
        {"clean", "0", true, 0},
        {"forced 0x10", "0x10", true, 0x10},
        {"forced 0x48", "72", true, 0x48},
        {"output off", "0", false, 0x08},
    };
    for (const Case& c : cases) {
        Reset();
        SetSim("FLAGS", c.Forced);
        auto api = Connected();
        StartSignal(*api, 1000);
        api->SetNodeValue("/dev1234/imps/0/output/on", c.OutputOn ? 1 : 0);
        const int index = api->EventAdd();
        ASSERT_EQ(api->Subscribe(KSamplePath), 0);
        ASSERT_EQ(api->PollData(index, 2000), 0);
        auto event = std::make_unique<TZIEvent>();
        api->GetEvents(index, *event);
        TZIImpedanceSample s{};
        ImpedanceSampleOf(*event, s);
        EXPECT_EQ(s.flags, c.Expected) << c.Name;
    }
}

TEST_F(ZiApiTest, NoDataModeDeliversNothing) {
    SetSim("NODATA", "1");
    auto api = Connected();
    StartSignal(*api, 1000);
    const int index = api->EventAdd();
    ASSERT_EQ(api->Subscribe(KSamplePath), 0);
    EXPECT_EQ(api->GetValueAsPollData(KSamplePath), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(api->PollData(index, 400), 0);
    // With NODATA the poll waits its whole 400 ms and still succeeds; 390 allows for timer
    // granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(390));
    auto event = std::make_unique<TZIEvent>();
    // Set beforehand, so the test shows that GetEvents resets count to 0.
    event->count = 5;
    api->GetEvents(index, *event);
    EXPECT_EQ(event->count, 0u);
    EXPECT_EQ(event->value, nullptr);
    TZIImpedanceSample s{};
    s.realz = 42;
    ImpedanceSampleOf(*event, s);
    EXPECT_EQ(s.realz, 42);
}

TEST_F(ZiApiTest, SequenceGivesOneSamplePerWaitingPoll) {
    // SEQUENCE lists samples as "R,X,flags" separated by ";". Each waiting poll brings the next
    // one, and the last repeats once the list runs out.
    SetSim("SEQUENCE", "100,-1,0; 103,-2,0x10");
    auto api = Connected();
    StartSignal(*api, 1000);
    const int index = api->EventAdd();
    ASSERT_EQ(api->Subscribe(KSamplePath), 0);
    auto event = std::make_unique<TZIEvent>();
    const struct {
        double R, X;
        uint32_t Flags;
    } expected[] = {{100, -1, 0}, {103, -2, 0x10}, {103, -2, 0x10}};
    for (const auto& e : expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // A poll that does not wait, made after 150 ms, brings nothing, so sequence samples are
        // not produced between polls.
        ASSERT_EQ(api->PollData(index, 0), 0); // nothing piles up between polls
        api->GetEvents(index, *event);
        EXPECT_EQ(event->count, 0u);
        ASSERT_EQ(api->PollData(index, 1000), 0);
        api->GetEvents(index, *event);
        ASSERT_EQ(event->count, 1u);
        TZIImpedanceSample s{};
        ImpedanceSampleOf(*event, s);
        EXPECT_EQ(s.realz, e.R);
        EXPECT_EQ(s.imagz, e.X);
        EXPECT_EQ(s.flags, e.Flags);
        EXPECT_DOUBLE_EQ(s.frequency, 1000);
    }
}

TEST_F(ZiApiTest, ConfigFileOverridesTheEnvironmentAndIsReadAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ziapi-sim.ini");
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // The file allows lines starting with #, spaces around "=" and keys in any case; its OPTIONS
    // wins over the environment's F5M.
    write("# simulated analyser\nOPTIONS = IA\nflags=0x20\n");
    SetSim("CONFIG", path.toLocal8Bit());
    SetSim("OPTIONS", "F5M");
    auto api = Connected();
    EXPECT_FALSE(api->GetNodeValue<QString>("/dev1234/features/options").contains("F5M"));
    StartSignal(*api, 1000);
    const int index = api->EventAdd();
    ASSERT_EQ(api->Subscribe(KSamplePath), 0);
    auto event = std::make_unique<TZIEvent>();
    TZIImpedanceSample s{};
    ASSERT_EQ(api->PollData(index, 2000), 0);
    api->GetEvents(index, *event);
    ImpedanceSampleOf(*event, s);
    EXPECT_EQ(s.flags, 0x20u);
    // Rewriting the file changes the next sample, so the file is read again while connected.
    write("flags=0\n");
    ASSERT_EQ(api->PollData(index, 2000), 0);
    api->GetEvents(index, *event);
    ImpedanceSampleOf(*event, s);
    EXPECT_EQ(s.flags, 0u);
}

TEST_F(ZiApiTest, ConfigFileBesideTheLibraryAtAChosenPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Utility"));
    const QString library = dir.filePath("Utility/libziAPI-linux64.so");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                                "/Utility/libziAPI-linux64.so",
                            library));
    // Without TAVLO_ZISIM_CONFIG, the ziapi-sim.ini beside the library is read; it moves the host
    // and port, so the default ones are refused.
    QFile config(dir.filePath("Utility/ziapi-sim.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("HOST=mf-dev77\nPORT=8100\nOPTIONS=IA,F5M\n");
    config.close();
    TZIUtilities::SetLibraryPath(library);
    // Away from the default place, the display name is the full path.
    EXPECT_EQ(TZIUtilities::LibraryDisplayName(), library);
    TziAPI api(true);
    EXPECT_TRUE(api.Initialized());
    EXPECT_NE(api.ConnectEx(KHost, 8004, "ziAPI_Core", 6), 0);
    ASSERT_EQ(api.ConnectEx("mf-dev77", 8100, "ziAPI_Core", 6), 0);
    // Options written with commas come back separated by newlines.
    EXPECT_EQ(api.GetNodeValue<QString>("/dev77/features/options"), "IA\nF5M");
}

} // namespace
