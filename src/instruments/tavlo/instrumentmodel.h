#pragma once

#include "tavlo/catalogue.h"

#include <QString>
#include <QStringList>

#include <vector>

class TMeasurementNode;
class TPrologix;
class IInstrumentContext;
struct TReadingValues;

// Everything the program knows about one instrument model, in one record. The records are
// registered in instrumentmodels.cpp; the catalogue, the readings and the LAN exchanges ask
// them. A new model adds its record there (plus its simulated device and its tests).

// One line of a default command text.
struct TDefaultLine {
    QString Command;       // empty for a comment-only line
    QString Comment;       // without "//"
    bool Disabled = false; // a command shown as a comment: "//" + Comment
};
using TDefaultLines = std::vector<TDefaultLine>;

// The default command lines of a model. Kind 1 (before) is First, then the lines of the node
// type (M2, M4, MV or MC), then Last; "{path}" in a line stands for the device's node path.
struct TModelCommands {
    TDefaultLines First{}, M2{}, M4{}, MV{}, MC{}, Last{}; // kind 1
    TDefaultLines During{};                                // kind 2
    TDefaultLines After{};                                 // kind 3
};

// What one impedance point needs: the node, the adapter, the engine's side, the frequency.
struct TImpedanceStep {
    TMeasurementNode& Node;
    TPrologix& Adapter;
    IInstrumentContext& Ctx;
    double F;

    void Send(const QString& command) const;
    void SendLogged(const QString& command, const QString& prefix = QStringLiteral("->")) const;
    // The settling time of the signal: the DC bias wait, at least 1 s.
    void Settle() const;
};

// Reply parser of a multimeter reading: false when the reply cannot be parsed.
using TReadingParser = bool (*)(const TMeasurementNode& node, const QString& reply,
                                TReadingValues& values);
// Reply parser of an analyser: R, X and F from the reply (and its comma-separated items);
// throws TImpedanceParseFailure when items are missing.
using TImpedanceParser = void (*)(const QStringList& items, const QString& reply,
                                  double requestedF, double& R, double& X, double& F);
using TImpedanceSteps = void (*)(const TImpedanceStep&);
struct TImpedanceParseFailure {};

// An analyser on the GPIB adapter: what is sent before the point, the pause between serial
// polls while the result is not ready, the query that asks for the result, the reply's parser,
// and what is sent after a reading and at the end of every point.
struct TAnalyserSteps {
    TImpedanceSteps SetUp = nullptr;
    int ReadyPauseMs = 0;
    const char* ResultQuery = nullptr;
    TImpedanceParser Parse = nullptr; // null: no impedance point from this model
    TImpedanceSteps AfterRead = nullptr;
    TImpedanceSteps CleanUp = nullptr;
};

struct TInstrumentModel {
    QString Key{};
    // Catalogue: the role word of its device line ("Multimeter", "Imp.Spectrometer") and the
    // texts of an "*IDN?" answer that name the model. No texts: the key comes from a device
    // line typed or kept by the user.
    QString Role{};
    QStringList Answers{};
    // Offered when the user identifies a device by hand (in registry order).
    bool OfferedByHand = false;
    // A supply driven by command lists only: no reading.
    bool SourceOnly = false;
    // Serial-poll bits that together mean "result ready".
    int ReadyMask = 0x10;
    // Initialisation lines (see InitializationLines).
    QStringList Initialization{};
    TModelCommands Commands{};
    // Reading of M2, M4, MV and MC nodes (ReceiveResult); null: the model gives none.
    TReadingParser Reading = nullptr;
    // Impedance points (MeasureImpedance).
    TAnalyserSteps Impedance{};
    TAnalyserLimits Limits{};
    // LAN instruments: the text the "*IDN?" answer contains, and the lines sent after a
    // successful validation.
    QString LanAnswer{};
    QStringList LanInitialization{};
};

// Every registered model, in registry order.
const std::vector<TInstrumentModel>& InstrumentModels();
// The record of a model key, or null.
const TInstrumentModel* FindInstrumentModel(const QString& key);

// The reading of most multimeters: one number, the whole reply.
bool ReadSingleValue(const TMeasurementNode& node, const QString& reply, TReadingValues& values);

// A reading field: the instruments' overflow value (9.9E+37) gives NaN; false (and the
// conversion logged) when the text is not a number.
bool ReadingField(const QString& text, double& value);
