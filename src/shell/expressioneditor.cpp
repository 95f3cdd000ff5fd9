/*
 * A modal dialog for editing the X and Y expressions of a measurement series. It shows the old
 * expressions read-only beside editable new ones, each with a valid/invalid indicator, and lists
 * the parser's operators and functions plus the measurement's node variables with their
 * explanations. Edit is the entry point: it sets the measurement and series, calls Prepare to fill
 * the lists and SetOldExpressions to validate, and copies the new texts back on Accept. While the
 * user types, an event filter and CaptionChanged route through NewExpressionEdited, which
 * recolours the text with caption markup (SyntaxMarkup) and revalidates only when the plain text
 * has changed. Preview evaluates either pair over an index range into a small point series.
 */
#include "tavlo/expressioneditor.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

#include "rtcaptionedit.h"
#include "rtgraphview.h"
#include "rtintegeredit.h"
#include "tavlo/ansi.h"
#include "tavlo/bcparser.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/variables.h"
#include "tavlo/widgethelpers.h"

namespace {

// Used as the line break inside variable explanations. MemoText turns it into "\n" before a memo
// shows it.
const QString CrLf = QStringLiteral("\r\n");

// The operator rows that precede the parser's functions, with their explanations.
const std::pair<const char*, const char*> FixedRows[] = {
    {"() {} []", "() [] {} Brackets Any level of nesting brackets is supported. Expression inside "
                 "brackets gets evaluated first."},
    {"+ - * / ^ %", "+ - * / ^ Addition, Subtraction, Multiplication, Division, Exponentiation\t\t"},
    {"< > = <= =>", "< > = <= => Comparison returns 0 if comparison is false and 1 if comparison is "
                    "true. -10 > 20 = 0 or -10 < 20 = 1."},
    {"&", "& Comparison and returns 1 if both sides are <>0 otherwise 0"},
    {"|", "| Comparison or returns 1 if either side is <>0 otherwise 0"},
};

const std::pair<const char*, const char*> TimeVars[] = {
    {".TI", "Measurement time as double. To view this value in a rational way, the axis assigned "
            "to this expression should have scaling setting of \"DateTime\"."},
    {".TS", "Measurement time as elapsed seconds. "},
    {".TM", "Measurement time as elapsed minutes. "},
    {".TH", "Measurement time as elapsed hours. "},
    {".TD", "Measurement time as elapsed days. "},
};

// The two indicator images: a red cross for failure, a green tick for success.
QPixmap IndicatorPixmap(bool success) {
    // Draws an 18×18 transparent image: a filled circle with a white tick or a white cross on top.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(success ? QColor(30, 150, 60) : QColor(200, 30, 30));
    p.drawEllipse(QRectF(1, 1, 16, 16));
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (success) {
        p.drawPolyline(QPolygonF({QPointF(5, 9.5), QPointF(8, 12.5), QPointF(13, 6)}));
    } else {
        p.drawLine(QPointF(6, 6), QPointF(12, 12));
        p.drawLine(QPointF(12, 6), QPointF(6, 12));
    }
    return pixmap;
}

// Both an invalid and a valid label are made for each expression. Validate shows exactly one of
// the two.
QLabel* Indicator(bool success, const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(IndicatorPixmap(success));
    label->setFixedSize(20, 20);
    label->setAccessibleName(name + (success ? QStringLiteral(" valid") : QStringLiteral(" invalid")));
    label->setToolTip(success ? QStringLiteral("Expression is valid")
                              : QStringLiteral("Expression failed to validate"));
    return label;
}

// A single-line expression edit with a fixed font and no wrapping or scroll bars. The text is
// coloured through its caption markup.
TRtCaptionEdit* NewExpressionEdit(const QString& name, QWidget* parent) {
    auto* edit = new TRtCaptionEdit(parent);
    edit->setAccessibleName(name);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->Font()->SetName(QStringLiteral("Courier New"));
    edit->Font()->SetSize(11);
    edit->document()->setDocumentMargin(2);
    const QFontMetrics metrics(edit->Font()->ToQFont());
    // Fixed at one line of the font plus the 2-pixel document margin on both sides, both frame
    // widths, and 4 more pixels.
    edit->setFixedHeight(metrics.height() + 4 + 2 * edit->frameWidth() + 4);
    return edit;
}

// A text with CR LF line ends as a memo shows it.
QString MemoText(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// A read-only memo for showing explanations and preview messages.
QPlainTextEdit* Memo(const QString& name, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setAccessibleName(name);
    return memo;
}

} // namespace

TExpressionEditor::TExpressionEditor(QWidget* parent)
    : QDialog(parent),
      EditXOld(new QLineEdit(this)),
      EditYOld(new QLineEdit(this)),
      RtCaptionEditXNew(NewExpressionEdit(QStringLiteral("New X expression"), this)),
      RtCaptionEditYNew(NewExpressionEdit(QStringLiteral("New Y expression"), this)),
      EditAvailable(new QLineEdit(this)),
      EditIndexStart(new TRtIntegerEdit(this)),
      EditIndexStop(new TRtIntegerEdit(this)),
      ListBoxExpressions(new QListWidget(this)),
      MemoExpressionExplanation(Memo(QStringLiteral("Expression explanation"), this)),
      ListBoxVariables(new QListWidget(this)),
      MemoVariableExplanation(Memo(QStringLiteral("Variable explanation"), this)),
      PreviewGraph(new TRtGraph2D(this)),
      PreviewView(new TRtGraphView(PreviewGraph, this)),
      ButtonPreviewOld(MakeButton(QStringLiteral("Preview Old"), this)),
      ButtonPreviewNew(MakeButton(QStringLiteral("Preview New"), this)),
      ButtonAccept(MakeButton(QStringLiteral("Accept"), this)),
      ButtonCancel(MakeButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Expression Editor"));
    setObjectName(QStringLiteral("FormExpressionEditor2"));
    resize(1000, 760);

    // The expressions across the top: old beside new, each with its indicator pair.
    auto* expressions = new QGridLayout;
    // These names are indexed by TWhich, and the loop below fills FailImage and OkImage with the
    // same numbering 0 to 3.
    const QString names[4] = {QStringLiteral("Old X expression"), QStringLiteral("Old Y expression"),
                              QStringLiteral("New X expression"), QStringLiteral("New Y expression")};
    for (int i = 0; i < 4; ++i) {
        FailImage[i] = Indicator(false, names[i], this);
        OkImage[i] = Indicator(true, names[i], this);
        OkImage[i]->hide();
    }
    EditXOld->setAccessibleName(names[XOld]);
    EditYOld->setAccessibleName(names[YOld]);
    EditXOld->setReadOnly(true);
    EditYOld->setReadOnly(true);
    QFont mono(QStringLiteral("Courier New"));
    mono.setPointSize(11);
    EditXOld->setFont(mono);
    EditYOld->setFont(mono);
    auto* oldCaption = new QLabel(QStringLiteral("Old expressions"), this);
    auto* newCaption = new QLabel(QStringLiteral("New expressions"), this);
    expressions->addWidget(oldCaption, 0, 1);
    expressions->addWidget(newCaption, 0, 4);
    // Lays out one grid row: column 0 is the axis label, 1 the old edit, 2 its indicators, 3 a
    // spacer, 4 the new edit and 5 its indicators.
    auto addRow = [&](int row, const QString& axis, QLineEdit* old, TRtCaptionEdit* edit,
                      TWhich oldWhich, TWhich newWhich) {
        auto* label = new QLabel(axis, this);
        label->setBuddy(old);
        expressions->addWidget(label, row, 0);
        expressions->addWidget(old, row, 1);
        auto* oldImages = new QHBoxLayout;
        oldImages->addWidget(FailImage[oldWhich]);
        oldImages->addWidget(OkImage[oldWhich]);
        expressions->addLayout(oldImages, row, 2);
        expressions->addItem(new QSpacerItem(12, 1), row, 3);
        expressions->addWidget(edit, row, 4);
        auto* newImages = new QHBoxLayout;
        newImages->addWidget(FailImage[newWhich]);
        newImages->addWidget(OkImage[newWhich]);
        expressions->addLayout(newImages, row, 5);
    };
    addRow(1, QStringLiteral("X"), EditXOld, RtCaptionEditXNew, XOld, XNew);
    addRow(2, QStringLiteral("Y"), EditYOld, RtCaptionEditYNew, YOld, YNew);
    expressions->setColumnStretch(1, 1);
    expressions->setColumnStretch(4, 1);

    // Range.
    auto* range = MakeGroup(QStringLiteral("Range"), this);
    auto* rangeLayout = new QGridLayout(range);
    // The range fields and their captions. Available is filled by Prepare, and Index start and
    // Index stop feed the preview range.
    const std::pair<const char*, QLineEdit*> rangeFields[] = {
        {"Available", EditAvailable}, {"Index start", EditIndexStart}, {"Index stop", EditIndexStop}};
    int row = 0;
    for (const auto& [caption, field] : rangeFields) {
        auto* label = new QLabel(QString::fromLatin1(caption), range);
        label->setBuddy(field);
        field->setAccessibleName(QString::fromLatin1(caption));
        field->setMaximumWidth(110);
        rangeLayout->addWidget(label, row, 0);
        rangeLayout->addWidget(field, row, 1);
        ++row;
    }
    rangeLayout->setRowStretch(row, 1);
    EditAvailable->setReadOnly(true);
    EditAvailable->setText(QStringLiteral("0"));
    EditIndexStart->SetValue(0);
    EditIndexStop->SetValue(0);

    auto* functionsGroup = MakeGroup(QStringLiteral("Available expressions"), this);
    auto* functionsLayout = new QHBoxLayout(functionsGroup);
    ListBoxExpressions->setAccessibleName(QStringLiteral("Available expressions"));
    functionsLayout->addWidget(ListBoxExpressions, 2);
    functionsLayout->addWidget(MemoExpressionExplanation, 3);

    auto* variablesGroup = MakeGroup(QStringLiteral("Available variables"), this);
    auto* variablesLayout = new QHBoxLayout(variablesGroup);
    ListBoxVariables->setAccessibleName(QStringLiteral("Available variables"));
    variablesLayout->addWidget(ListBoxVariables, 2);
    variablesLayout->addWidget(MemoVariableExplanation, 3);

    auto* lists = new QHBoxLayout;
    lists->addWidget(range);
    lists->addWidget(functionsGroup, 1);
    lists->addWidget(variablesGroup, 1);

    // Preview graph with one point series over two vectors of the window.
    PreviewGraph->setObjectName(QStringLiteral("PreviewGraph"));
    PreviewGraph->EnsurePrimaryAxes();
    PreviewX = new TRtDoubleVector(PreviewGraph);
    PreviewY = new TRtDoubleVector(PreviewGraph);
    PreviewSeries = new TRtPointSeries(PreviewGraph);
    PreviewSeries->setObjectName(QStringLiteral("PreviewSerie"));
    // The preview series draws straight from PreviewX and PreviewY, so Preview only has to fill or
    // clear these two vectors.
    PreviewSeries->SetXData(PreviewX);
    PreviewSeries->SetYData(PreviewY);
    PreviewSeries->XAxis = PreviewGraph->PrimaryXAxis;
    PreviewSeries->YAxis = PreviewGraph->PrimaryYAxis;
    PreviewView->setMinimumHeight(220);
    PreviewView->setAccessibleName(QStringLiteral("Preview"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonPreviewOld);
    buttons->addWidget(ButtonPreviewNew);
    buttons->addStretch(1);
    buttons->addWidget(ButtonAccept);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(expressions);
    layout->addLayout(lists, 2);
    layout->addWidget(PreviewView, 3);
    layout->addLayout(buttons);

    // No button becomes the default through focus, so Return never previews or accepts by itself.
    // The edits already swallow Return.
    for (QPushButton* b : {ButtonPreviewOld, ButtonPreviewNew, ButtonAccept, ButtonCancel})
        b->setAutoDefault(false);
    connect(ButtonPreviewOld, &QPushButton::clicked, this, &TExpressionEditor::PreviewOld);
    connect(ButtonPreviewNew, &QPushButton::clicked, this, &TExpressionEditor::PreviewNew);
    connect(ButtonAccept, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Selecting an entry of either list shows the explanation at the same position.
    connect(ListBoxExpressions, &QListWidget::currentRowChanged, this, [this](int r) {
        MemoExpressionExplanation->setPlainText(
            r >= 0 && r < ListBoxExpressionsDesc.size() ? MemoText(ListBoxExpressionsDesc[r]) : QString());
    });
    connect(ListBoxVariables, &QListWidget::currentRowChanged, this, [this](int r) {
        MemoVariableExplanation->setPlainText(
            r >= 0 && r < ListBoxVariableExplanations.size() ? MemoText(ListBoxVariableExplanations[r])
                                                             : QString());
    });
    connect(ListBoxVariables, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { InsertName(item->text()); });
    connect(ListBoxExpressions, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Functions go in with their opening bracket; the operator rows are only explained.
        if (ListBoxExpressions->row(item) >= int(std::size(FixedRows)))
            InsertName(item->text() + u'(');
    });

    // The filter watches both the edit and its viewport: keys arrive at the edit, mouse releases
    // at the viewport.
    for (TRtCaptionEdit* edit : {RtCaptionEditXNew, RtCaptionEditYNew}) {
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
        // Changes without a key (pasted or dropped with the mouse) are checked too, once the
        // edit has finished with them.
        connect(edit, &TRtCaptionEdit::CaptionChanged, this,
                [this, edit] { NewExpressionEdited(edit); }, Qt::QueuedConnection);
    }
    // Before either new edit has had focus, names picked from the lists go into the Y expression.
    FLastNewEdit = RtCaptionEditYNew;
}

// The filters are removed while this dialog is still whole. The base class deletes the child edits
// later, and their events during teardown must not reach this eventFilter.
TExpressionEditor::~TExpressionEditor() {
    for (TRtCaptionEdit* edit : {RtCaptionEditXNew, RtCaptionEditYNew}) {
        edit->removeEventFilter(this);
        edit->viewport()->removeEventFilter(this);
    }
}

// Runs the dialog modally for one series. x and y are in-out: a new expression replaces its old
// one only when the dialog is accepted and the new text is not empty.
bool TExpressionEditor::Edit(QWidget* parent, TMeasurement& measurement, TRtPointSeries* series,
                             QString& x, QString& y) {
    TExpressionEditor window(parent);
    // M must be set before Prepare and SetOldExpressions, because both read the measurement to
    // build variables and to validate.
    window.M = &measurement;
    window.S = series;
    window.Prepare();
    window.SetOldExpressions(x, y);
    if (window.exec() != QDialog::Accepted)
        return false;
    const QString newX = window.NewExpression(XNew);
    const QString newY = window.NewExpression(YNew);
    if (!newX.isEmpty())
        x = newX;
    if (!newY.isEmpty())
        y = newY;
    return true;
}

// ---------------------------------------------------------------------------------------
// Lists

void TExpressionEditor::Prepare() {
    // Fills the variable list, shows the data count of the first node as Available (0 when there
    // are no nodes), then lists the fixed operator rows followed by the parser's functions. Row r
    // of the list and entry r of ListBoxExpressionsDesc describe the same thing.
    MakeVars();
    if (M && M->NodeCount() > 0)
        EditAvailable->setText(QString::number(M->Node(0)->DataCount()));
    else
        EditAvailable->setText(QStringLiteral("0"));
    ListBoxExpressions->clear();
    ListBoxExpressionsDesc.clear();
    for (const auto& [entry, explanation] : FixedRows) {
        ListBoxExpressions->addItem(QString::fromLatin1(entry));
        ListBoxExpressionsDesc.append(QString::fromLatin1(explanation));
    }
    // The sorted names and the sorted descriptions line up: each description starts with its
    // function's name and an opening bracket.
    const TbcParser parser;
    // Names and descriptions are appended in two separate loops. The pairing holds only if
    // GetFunctions and GetFunctionDecriptions yield entries in the same order and number.
    for (const std::string& name : parser.GetFunctions())
        ListBoxExpressions->addItem(QString::fromStdString(name));
    for (const std::string& description : parser.GetFunctionDecriptions())
        ListBoxExpressionsDesc.append(QString::fromStdString(description));
    // Selecting row 0 fires currentRowChanged, so both explanation memos show text right away.
    ListBoxExpressions->setCurrentRow(0);
    ListBoxVariables->setCurrentRow(0);
}

void TExpressionEditor::MakeVars() {
    ListBoxVariables->clear();
    ListBoxVariableExplanations.clear();
    auto add = [this](const QString& name, const QString& explanation) {
        ListBoxVariables->addItem(name);
        ListBoxVariableExplanations.append(explanation);
    };
    add(QStringLiteral("$I"),
        QStringLiteral("$I is variable for the Index of the data. First data measured has index of 1, "
                       "and tenth point measured has index of 10. For testing purposes the Index "
                       "range  can also be set from the Index start and Index end from the left panel."));
    if (!M)
        return;
    for (int k = 0; k < M->NodeCount(); ++k) {
        const TMeasurementNode* node = M->Node(k);
        // Variables are named "$" plus the node's object name plus a suffix: a node named N1 gives
        // $N1.TI, $N1.TS and so on.
        const QString v = u'$' + node->objectName();
        const QString c = node->Caption;
        for (const auto& [suffix, text] : TimeVars)
            add(v + QLatin1String(suffix),
                QStringLiteral("Node: ") + c + CrLf + CrLf + QString::fromLatin1(text));
        const QString prefix = QStringLiteral("Node: '") + c + QStringLiteral("' (") + node->NodeType +
                               u')' + CrLf + CrLf;
        // Node type variables that have no explanation are not offered.
        for (const TNodeVariable& variable : NodeTypeVariables(node->NodeType, node->AUType))
            if (variable.Explanation)
                add(v + QLatin1String(variable.Suffix), prefix + QString::fromLatin1(variable.Explanation));
    }
}

// Inserts the text at the cursor of the new edit that last had focus, replacing any selection. It
// then goes through NewExpressionEdited, because an insertion made from code raises no key event.
void TExpressionEditor::InsertName(const QString& name) {
    TRtCaptionEdit* edit = FLastNewEdit ? FLastNewEdit : RtCaptionEditYNew;
    QTextCursor c = edit->textCursor();
    c.insertText(name);
    edit->setTextCursor(c);
    edit->setFocus();
    NewExpressionEdited(edit);
}

// ---------------------------------------------------------------------------------------
// Checking and colouring

QString TExpressionEditor::NewExpression(TWhich which) const {
    // Any XOld or YOld value also reads the Y edit here, so callers pass only XNew or YNew.
    const TRtCaptionEdit* edit = which == XNew ? RtCaptionEditXNew : RtCaptionEditYNew;
    QString text = edit->PlainText();
    // CR characters become spaces before trimming, so the text comes back as one line.
    text.replace(u'\r', u' ');
    return text.trimmed();
}

QString TExpressionEditor::Expression(TWhich which) const {
    switch (which) {
    case XOld: return EditXOld->text();
    case YOld: return EditYOld->text();
    default: return NewExpression(which);
    }
}

void TExpressionEditor::SetOldExpressions(const QString& x, const QString& y) {
    EditXOld->setText(x);
    EditYOld->setText(y);
    EditXOld->setCursorPosition(0);
    EditYOld->setCursorPosition(0);
    Validate();
}

// Validates all four expressions against the measurement and toggles each indicator pair. Without
// a measurement all four show as invalid.
void TExpressionEditor::Validate() {
    ++FValidateCount;
    TRtPointSeries probe;  // a temporary series on whose behalf the texts are substituted
    for (int i = 0; i < 4; ++i) {
        const QString text = Expression(TWhich(i));
        // Index 0 is passed as the data index for the check.
        FValid[i] = M && M->ValidateExpression(probe, 0, text);
        FailImage[i]->setVisible(!FValid[i]);
        OkImage[i]->setVisible(FValid[i]);
    }
}

// Builds the caption markup for an expression. Digits, brackets and the operators * + - / ^ each
// get their own colour in bold. The opening bracket just before the cursor and its matching
// closing bracket get a distinct highlight, and an opening bracket with no match gets underlined
// red. Other characters pass through, except the escapes below.
QString TExpressionEditor::SyntaxMarkup(const QString& text, int cursor) {
    // The bracket just before the cursor and its partner.
    int bracket = -1, partner = -1;
    // Matching starts only when the character left of the cursor is an opening bracket. Closing
    // brackets are not matched backwards.
    if (cursor > 0 && cursor <= text.size()) {
        const QChar open = text[cursor - 1];
        const QChar close = open == u'(' ? u')' : open == u'{' ? u'}' : open == u'[' ? u']' : QChar();
        if (!close.isNull()) {
            bracket = cursor - 1;
            int depth = 0;
            // Only this bracket kind is counted. For "(a(b))" with the cursor at 1, depth runs
            // 1,1,2,2,1,0, so the partner is at index 5.
            for (int i = bracket; i < text.size(); ++i) {
                if (text[i] == open)
                    ++depth;
                else if (text[i] == close)
                    --depth;
                if (depth == 0) {
                    partner = i;
                    break;
                }
            }
        }
    }
    auto coloured = [](const QString& codes, QChar c, const QString& closing) {
        return codes + c + closing;
    };
    const QString bold = QStringLiteral("\\c[]\\b");
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // With no partner, the scan reached the end at depth > 0, so only the opening bracket is
        // marked, as unmatched.
        if (i == bracket && partner < 0) {
            out += coloured(QStringLiteral("\\u\\b\\c[A=255, R=255, G=0, B=0]"), c,
                            QStringLiteral("\\c[]\\b\\u"));
        } else if (i == bracket || (i == partner && bracket >= 0)) {
            out += coloured(QStringLiteral("\\b\\c[A=255, R=0, G=0, B=0]"), c, bold);
        } else if (c.isDigit() && c.unicode() < 128) {
            out += coloured(QStringLiteral("\\c[A=255, R=0, G=0, B=255]"), c, QStringLiteral("\\c[]"));
        } else if (c == u'(' || c == u')') {
            out += coloured(QStringLiteral("\\b\\c[A=255, R=117, G=0, B=134]"), c, bold);
        } else if (c == u'{' || c == u'}') {
            out += coloured(QStringLiteral("\\b\\c[A=255, R=20, G=110, B=90]"), c, bold);
        } else if (c == u'[' || c == u']') {
            out += coloured(QStringLiteral("\\b\\c[A=255, R=255, G=50, B=52]"), c, bold);
        } else if (c == u'*' || c == u'+' || c == u'-' || c == u'/' || c == u'^') {
            out += coloured(QStringLiteral("\\b\\c[A=255, R=200, G=0, B=104]"), c, bold);
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");  // the expression's text stays what it was
        } else if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'%') {
            out += QStringLiteral("<%<%");
            ++i;
        } else if (c == u'%' && i + 1 < text.size() && text[i + 1] == u'>') {
            out += QStringLiteral("%>%>");
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Recolours the edit only when the markup differs from the current caption. ShowCaption replaces
// the shown text, so the selection is put back afterwards.
void TExpressionEditor::Syntax(TRtCaptionEdit* edit) {
    const QTextCursor cursor = edit->textCursor();
    const int anchor = cursor.anchor(), position = cursor.position();
    const QString markup = SyntaxMarkup(edit->PlainText(), position);
    if (markup == edit->Caption())
        return;
    edit->ShowCaption(markup);
    QTextCursor back = edit->textCursor();
    // Positions are clamped to the document's last valid cursor position, in case the new document
    // is shorter than the saved anchor or position.
    const int last = edit->document()->characterCount() - 1;
    back.setPosition(std::clamp(anchor, 0, last));
    back.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    edit->setTextCursor(back);
}

// Recolours on every call, because cursor moves change the bracket highlight. Validation runs only
// when the plain text differs from the text last validated for this edit.
void TExpressionEditor::NewExpressionEdited(TRtCaptionEdit* edit) {
    Syntax(edit);
    QString& hidden = edit == RtCaptionEditXNew ? FXNewHidden : FYNewHidden;
    const QString text = edit->PlainText();
    // FXNewHidden and FYNewHidden hold the last validated text of each new edit.
    if (text != hidden) {
        Validate();
        hidden = text;
    }
}

// Handles events for the two new edits and their viewports only. Each event is still passed on to
// the base filter unless it is swallowed.
bool TExpressionEditor::eventFilter(QObject* watched, QEvent* event) {
    TRtCaptionEdit* edit = nullptr;
    for (TRtCaptionEdit* e : {RtCaptionEditXNew, RtCaptionEditYNew})
        if (watched == e || watched == e->viewport())
            edit = e;
    if (!edit)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // An expression is one line.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
        break;
    }
    case QEvent::KeyRelease:
        // Key releases count only when sent to the edit itself, so one keystroke triggers one
        // check.
        if (watched == edit)
            NewExpressionEdited(edit);
        break;
    // A click can move the cursor next to a bracket, so the highlight is redrawn without
    // validating.
    case QEvent::MouseButtonRelease:
        Syntax(edit);
        break;
    // Remembered for InsertName, so list double-clicks insert into the edit the user last worked
    // in.
    case QEvent::FocusIn:
        FLastNewEdit = edit;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// Validates again on showing, since the state may have changed after SetOldExpressions.
void TExpressionEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Validate();
}

// ---------------------------------------------------------------------------------------
// Preview

int TExpressionEditor::FirstPreviewIndex() const { return std::max(0, EditIndexStart->Value()); }

// Index stop wins when it is above 0. Otherwise the preview runs to the end: Available 100 gives a
// last index of 99. An Available of 0 gives -1, and the preview loop then does not run.
int TExpressionEditor::LastPreviewIndex() const {
    if (EditIndexStop->Value() > 0)
        return EditIndexStop->Value();
    return EditAvailable->text().toInt() - 1;
}

void TExpressionEditor::PreviewOld() { Preview(EditXOld->text(), EditYOld->text()); }

void TExpressionEditor::PreviewNew() { Preview(NewExpression(XNew), NewExpression(YNew)); }

// Fills the preview vectors point by point over the chosen index range. It stops at the first
// index that fails and reports it in the variable explanation memo, which is cleared at the start.
void TExpressionEditor::Preview(const QString& x, const QString& y) {
    PreviewX->Clear();
    PreviewY->Clear();
    MemoVariableExplanation->clear();
    if (!M)
        return;
    const int first = FirstPreviewIndex(), last = LastPreviewIndex();
    // AddPointToSeries receives y before x, and it adds to the vectors behind PreviewSeries.
    for (int i = first; i <= last; ++i) {
        if (M->AddPointToSeries(*PreviewSeries, i, y, x))
            continue;
        // The first failure: say which expression failed at which index, and why.
        QString message;
        // X is checked before Y, and the first failing one is named. If neither evaluation fails
        // on its own, the message stays empty and the memo shows nothing.
        for (const auto& [axis, text] : {std::pair{"X", x}, std::pair{"Y", y}}) {
            const TEvaluationResult r = EvaluateSubstitutedText(
                *M, AnsiString(SubstituteVariables(*M, PreviewSeries, i, text)));
            if (!r.Success) {
                message = MemoText(QLatin1String(axis) + QStringLiteral(" expression failed at index ") +
                                   QString::number(i) + CrLf + r.Message);
                break;
            }
        }
        MemoVariableExplanation->setPlainText(message);
        // A half point (X without its Y) is not kept.
        while (PreviewX->Count() > PreviewY->Count())
            PreviewX->Delete(PreviewX->Count() - 1);
        while (PreviewY->Count() > PreviewX->Count())
            PreviewY->Delete(PreviewY->Count() - 1);
        break;
    }
    PreviewGraph->Modified();
}
