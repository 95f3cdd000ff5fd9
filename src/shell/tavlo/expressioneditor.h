#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TMeasurement;
class TRtCaptionEdit;
class TRtDoubleVector;
class TRtGraph2D;
class TRtGraphView;
class TRtIntegerEdit;
class TRtPointSeries;

// The "Expression Editor": the X and Y expressions of a graph series rewritten beside the old
// ones, coloured while typed, checked against the measurement's data, with the operators,
// functions and variables the expressions may use, and a preview over an index range.
// Nothing of the measurement changes; the opener takes the new expressions on "Accept".
class TExpressionEditor : public QDialog {
    Q_OBJECT
public:
    // The four expressions, in the order of their indicators.
    enum TWhich { XOld, YOld, XNew, YNew };

    explicit TExpressionEditor(QWidget* parent = nullptr);
    ~TExpressionEditor() override;

    // Opens the window modally for a series of the measurement, with x and y as the old
    // expressions. On "Accept" x and y become the new expressions (an empty new expression
    // keeps the old one) and true comes back; "Cancel" changes nothing.
    static bool Edit(QWidget* parent, TMeasurement& measurement, TRtPointSeries* series,
                     QString& x, QString& y);

    // Set by the opener before Prepare.
    QPointer<TMeasurement> M;
    QPointer<TRtPointSeries> S;

    // Fills the variable lists, "Available" and the function rows.
    void Prepare();
    // Shows the old expressions and checks all four.
    void SetOldExpressions(const QString& x, const QString& y);
    // Builds the variable lists of the measurement's nodes.
    void MakeVars();
    // Checks the four expressions at index 0 and switches their indicators.
    void Validate();
    // Colours one new-expression edit (brackets, numbers, operators) and keeps its cursor.
    void Syntax(TRtCaptionEdit* edit);
    // The coloured markup of an expression with the cursor at a position.
    static QString SyntaxMarkup(const QString& text, int cursor);
    // Plots the old or the new expressions over the index range; stops at the first failure.
    void PreviewOld();
    void PreviewNew();

    // The text of a new-expression edit as an expression (one line).
    QString NewExpression(TWhich which) const;
    QString Expression(TWhich which) const;
    // The result of the last check; the failure image shows when false.
    bool ExpressionValid(TWhich which) const { return FValid[which]; }
    // Number of checks run so far (each checks all four expressions).
    int ValidateCount() const { return FValidateCount; }
    int FirstPreviewIndex() const;
    int LastPreviewIndex() const;

    QLineEdit* const EditXOld;
    QLineEdit* const EditYOld;
    TRtCaptionEdit* const RtCaptionEditXNew;
    TRtCaptionEdit* const RtCaptionEditYNew;
    // The failure and the success image of each expression.
    QLabel* FailImage[4];
    QLabel* OkImage[4];
    QLineEdit* const EditAvailable;
    TRtIntegerEdit* const EditIndexStart;
    TRtIntegerEdit* const EditIndexStop;
    QListWidget* const ListBoxExpressions;
    QStringList ListBoxExpressionsDesc;
    QPlainTextEdit* const MemoExpressionExplanation;
    QListWidget* const ListBoxVariables;
    QStringList ListBoxVariableExplanations;
    QPlainTextEdit* const MemoVariableExplanation;
    TRtGraph2D* const PreviewGraph;
    TRtGraphView* const PreviewView;
    TRtDoubleVector* PreviewX;
    TRtDoubleVector* PreviewY;
    TRtPointSeries* PreviewSeries;
    QPushButton* const ButtonPreviewOld;
    QPushButton* const ButtonPreviewNew;
    QPushButton* const ButtonAccept;
    QPushButton* const ButtonCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Preview(const QString& x, const QString& y);
    void NewExpressionEdited(TRtCaptionEdit* edit);
    // Double-click: the name goes into the new expression that had the focus last.
    void InsertName(const QString& name);

    QString FXNewHidden, FYNewHidden;
    bool FValid[4] = {false, false, false, false};
    int FValidateCount = 0;
    TRtCaptionEdit* FLastNewEdit = nullptr;
};
