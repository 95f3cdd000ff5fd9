// Fits and derived curves of a measurement file in "tavlo-cli dump": kind, formula, results.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "tavlo/componentlist.h"
#include "tavlo/curvecreation.h"
#include "tavlo/graphcreation.h"
#include "tavlo/measurement.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

TEST(CliCurves, DumpListsEachCurveWithKindFormulaAndResults) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TTestFolder dir;
    QObject root;
    root.setObjectName("FormMain");
    TComponentObjectList open(&root, "TMeasurement");
    open.setObjectName("MCOL");
    auto* m = new TMeasurement;
    open.Add(m);
    m->Initialize();
    m->SetCaption("Curves");
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = AddSerie(*g);
    for (int i = 0; i < 10; ++i) {  // y = 1 + 2x + 0.5x^2 exactly
        s->XData()->Add(i);
        s->YData()->Add(1 + 2 * i + 0.5 * i * i);
    }
    auto* p = qobject_cast<TRtPolynomial*>(AddCurve(*s, TCurveKind::Polynomial));
    ASSERT_NE(p, nullptr);
    auto* f = qobject_cast<TRtFittedLine*>(AddCurve(*s, TCurveKind::FittedLine));
    f->Expression = "A0*EXP(A1*X)";
    f->Order = 2;
    f->Coefficients = "1 0.3";
    f->DoCovariance = true;
    AddCurve(*s, TCurveKind::Fourier);
    ASSERT_TRUE(m->Save(dir.Path("curves.mea")));

    const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI), {"dump", dir.Path("curves.mea")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray series = doc.object()["graphs"].toArray()[0].toObject()["series"].toArray();
    QMap<QString, QJsonObject> calculated;
    for (const QJsonValue& v : series)
        if (v.toObject().contains("calculated"))
            calculated.insert(v.toObject()["class"].toString(), v.toObject()["calculated"].toObject());
    // The hidden regression line of the series and the three curves.
    ASSERT_EQ(calculated.keys(), (QStringList{"TRtDiscreteFourier", "TRtFittedLine", "TRtLinearRegression",
                                              "TRtPolynomial"}));
    const QJsonObject poly = calculated["TRtPolynomial"];
    EXPECT_EQ(poly["kind"].toString(), "Polynomial");
    EXPECT_EQ(poly["formula"].toString(), "Y=a0+a1*X+a2*X^2");
    EXPECT_TRUE(poly["visible"].toBool());
    EXPECT_EQ(poly["error"].toString(), "");
    EXPECT_NEAR(poly["results"].toObject()["A0"].toDouble(), 1, 1e-9);
    EXPECT_NEAR(poly["results"].toObject()["A1"].toDouble(), 2, 1e-9);
    EXPECT_NEAR(poly["results"].toObject()["A2"].toDouble(), 0.5, 1e-9);
    EXPECT_NEAR(poly["results"].toObject()["Probability"].toDouble(), 1, 1e-12);
    EXPECT_EQ(poly["results"].toObject()["Count"].toDouble(), 10);
    // An exponential does not fit a parabola exactly, but the fit runs and reports.
    const QJsonObject fit = calculated["TRtFittedLine"];
    EXPECT_EQ(fit["kind"].toString(), "Fitted line");
    EXPECT_EQ(fit["formula"].toString(), "Y=A0*EXP(A1*X)");
    EXPECT_GT(fit["results"].toObject()["A1"].toDouble(), 0.1);
    EXPECT_TRUE(fit["results"].toObject()["DeltaA1"].isDouble());
    EXPECT_EQ(calculated["TRtDiscreteFourier"]["kind"].toString(), "Discrete Fourier transform");
    EXPECT_NEAR(calculated["TRtDiscreteFourier"]["results"].toObject()["Mean"].toDouble(), 24.25, 1e-9);
    EXPECT_FALSE(calculated["TRtLinearRegression"]["visible"].toBool());
    EXPECT_NEAR(calculated["TRtLinearRegression"]["results"].toObject()["Slope"].toDouble(), 6.5, 1e-9);
}
