/*
 * Implements a small progress window shown while a measurement file loads. Label 1 carries the
 * count of points and label 2 the current step.
 */
#include "tavlo/loadingwindow.h"

#include <QVBoxLayout>

TFormLoad::TFormLoad(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FLabel1(new QLabel(QStringLiteral("Loading 0 points of data"), this)),
      FLabel2(new QLabel(QStringLiteral("0 %"), this)) {
    setWindowTitle(QStringLiteral("Loading measurement, please wait"));
    setObjectName(QStringLiteral("FormLoad"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel1);
    layout->addWidget(FLabel2);
    FLabel1->setAccessibleName(QStringLiteral("Points of data"));
    FLabel2->setAccessibleName(QStringLiteral("Loading step"));
    setMinimumSize(200, 49);
}

void TFormLoad::SetLabel(int label, const QString& text) {
    // Any label number other than 1 selects label 2.
    QLabel* target = label == 1 ? FLabel1 : FLabel2;
    target->setText(text);
    if (isVisible())
        target->repaint(); // no event loop here: loading must not be re-entered
}

QString TFormLoad::LabelText(int label) const { return (label == 1 ? FLabel1 : FLabel2)->text(); }
