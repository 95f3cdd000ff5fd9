#pragma once

#include <QColor>
#include <QPointer>
#include <QTextEdit>

#include <functional>

#include "tavlo/rtrichcaption.h"

class QUndoStack;
class QTextCharFormat;

// A rich-text edit that shows a rich caption as formatted text and turns the user's
// formatting back into caption markup. Inserted variable references behave as single units.
// Every change is recorded on an undo stack (its own unless one is linked) with a description
// such as "Edit bold" or "Edit enter text".
class TRtCaptionEdit : public QTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption NOTIFY CaptionChanged)
    Q_PROPERTY(TRtFont* Font READ Font CONSTANT)

public:
    explicit TRtCaptionEdit(QWidget* parent = nullptr);
    ~TRtCaptionEdit() override;

    // The markup. Unmodified since the last SetCaption, the text given there comes back as it
    // was; otherwise the markup is built from the formatted text.
    QString Caption() const;
    void SetCaption(const QString& value);
    // Shows other markup for the same text (restyling it) like SetCaption, but keeps the undo
    // records, so that the user's typing can still be undone.
    void ShowCaption(const QString& value);
    // The markup built from the formatted text, whether modified or not.
    QString BuildCaption() const;
    // The text as shown (paragraphs joined by CR, variables as "<%" name "%>").
    QString PlainText() const;
    // Whether the text or its formatting changed since the last SetCaption.
    bool Modified() const { return FModified; }
    // A code of the last caption set that could not be read (empty when all were fine).
    QString CaptionProblem() const { return FProblem; }

    // The base font of the edited caption: family, size, style and colour. Changing it shows
    // the caption again on the new base.
    TRtFont* Font() const { return FFont; }

    // Formatting of the selection (or of what is typed next when nothing is selected).
    bool Bold() const;
    bool Italic() const;
    bool Underline() const;
    bool Strikeout() const;
    bool Subscript() const;
    bool Superscript() const;
    QString FontName() const;
    QColor SelColor() const;
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetStrikeout(bool on);
    void SetSubscript(bool on);
    void SetSuperscript(bool on);
    void SetFontName(const QString& family);
    void SetSelColor(const QColor& color);
    // Paragraph alignment of the whole caption (Qt::AlignLeft, AlignHCenter or AlignRight).
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    // Replaces the selection by a variable reference, kept as one unit.
    void SelVariable(const QString& reference);

    // The undo stack: the linked one, or the edit's own.
    QUndoStack* UndoStack() const;
    void SetUndoStack(QUndoStack* stack);

    // Positions (start, length, reference) of the inserted variables, in text order.
    struct TVariableUnit {
        int Position;
        int Length;
        QString Reference;
    };
    QList<TVariableUnit> Variables() const;

    // Display of super- and subscript: size factor and shift (in font sizes).
    static constexpr double ScriptSizeFactor = 0.7;
    static constexpr double SuperscriptRaise = 0.4;
    static constexpr double SubscriptDrop = 0.2;

    // The state the edit returns to on undo and redo.
    struct TSnapshot {
        QString Markup;
        QString Remembered;
        bool Modified = false;
        Qt::Alignment Alignment = Qt::AlignLeft;
        int Anchor = 0;
        int Position = 0;
    };
    void Restore(const TSnapshot& snapshot);

public slots:
    // Shows the caption again (after the base font or the variables changed); the text keeps
    // what it means.
    void ParseCaption();

signals:
    // The text or its formatting changed (not while a caption is being set).
    void CaptionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    struct TState;
    TState BaseState() const;
    TState StateOf(const QTextCharFormat& format) const;
    QTextCharFormat FormatOf(const TState& state) const;
    void LoadCaption(const QString& value);
    // Inserts markup at the cursor, starting from the base state; returns the first problem.
    QString InsertMarkup(QTextCursor& cursor, const QString& markup);
    QString MarkupOf(int from, int to) const;
    TSnapshot Snapshot() const;
    // Runs a change and records it on the undo stack under description.
    void Track(const QString& description, const std::function<void()>& change);
    void ContentChanged();
    void CursorMoved();
    void ApplyBaseFont();
    void ChangeSelection(const QString& description, const std::function<void(TState&)>& change);
    // The unit (start, end) of the variable that holds position inside (start < position < end).
    bool VariableAround(int position, int& start, int& end) const;
    QTextCharFormat TypingFormat() const;
    // A unit cut by an edit (a word deleted into it) becomes ordinary text.
    void RepairVariables();

    TRtFont* FFont;
    QUndoStack* FOwnStack;
    QPointer<QUndoStack> FLinkedStack;
    QString FRemembered;
    QString FProblem;
    bool FModified = false;
    bool FLoading = false;
    int FTracking = 0;
    bool FFixingCursor = false;
    int FLastPosition = 0;
    int FNextVariableId = 1;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    TSnapshot FStable;
};
