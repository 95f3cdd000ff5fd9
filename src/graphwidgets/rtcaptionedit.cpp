/*
 * Implements a rich-text caption editor that keeps a caption as backslash markup and shows it
 * formatted. InsertMarkup turns markup into formatted text and MarkupOf turns it back. Both go
 * through TState, the set of style, script, colour and family values that StateOf reads from a
 * character format and FormatOf writes into one. Every change runs through Track, which compares
 * markup snapshots before and after and pushes one undo record to the own or a linked QUndoStack.
 * References "<%...%>" are kept as units: the cursor is pushed out of them, deletion takes them
 * whole, and RepairVariables turns broken ones into plain text.
 */
#include "rtcaptionedit.h"

#include <algorithm>

#include <QKeyEvent>
#include <QRegularExpression>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoCommand>
#include <QUndoStack>

namespace {

// Character-format properties of the edit's own.
constexpr int PropSuper = QTextFormat::UserProperty + 1;
constexpr int PropSub = QTextFormat::UserProperty + 2;
constexpr int PropVariable = QTextFormat::UserProperty + 3;    // the reference
constexpr int PropVariableId = QTextFormat::UserProperty + 4;  // one number per inserted unit

// MIME type for copied markup, so pasting between caption edits keeps formats and units. Other
// targets get the plain text.
const QString CaptionMime = QStringLiteral("application/x-tavlo-rich-caption");
// Background that marks units; RepairVariables clears it from a broken unit.
const QColor VariableBackground(225, 232, 245);

// Both line separators inside a block and paragraph separators count as breaks; MarkupOf writes
// each as a CR.
bool IsBreak(QChar c) {
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n' || c == u'\r';
}

// The undo record of one change: the edit's state before and after it.
class TCaptionEditCommand : public QUndoCommand {
public:
    // typing marks records that may merge with the next typing record.
    TCaptionEditCommand(TRtCaptionEdit* edit, TRtCaptionEdit::TSnapshot before,
                        TRtCaptionEdit::TSnapshot after, const QString& description, bool typing)
        : QUndoCommand(description), FEdit(edit), FBefore(std::move(before)),
          FAfter(std::move(after)), FTyping(typing) {}

    void undo() override {
        if (FEdit)
            FEdit->Restore(FBefore);
    }
    void redo() override {
        if (FFirst) {  // the change is already done when the record is pushed
            FFirst = false;
            return;
        }
        if (FEdit)
            FEdit->Restore(FAfter);
    }
    // QUndoStack tries mergeWith only between records with the same id other than -1, so only
    // typing records merge. The number serves only as that shared id.
    int id() const override { return FTyping ? 0x52544345 : -1; }
    // Typing goes on where the last typing ended: one record.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const TCaptionEditCommand*>(other);
        // A merge needs the new record to start exactly where this one ended, in both markup and
        // caret. Typing after a caret jump therefore starts a new record. Example: typing "a" then
        // "b" at 5 gives one record, from the markup before "a" to the markup after "b".
        if (o->FEdit != FEdit || o->FBefore.Position != FAfter.Position ||
            o->FBefore.Markup != FAfter.Markup)
            return false;
        FAfter = o->FAfter;
        return true;
    }

private:
    // Guarded, because records on a linked stack can outlive the edit; once the edit is destroyed,
    // undo and redo do nothing.
    QPointer<TRtCaptionEdit> FEdit;
    TRtCaptionEdit::TSnapshot FBefore, FAfter;
    bool FTyping;
    bool FFirst = true;
};

} // namespace

// Everything the markup can express for one character. InsertMarkup and the setters keep Super and
// Sub from both being on.
struct TRtCaptionEdit::TState {
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool Super = false, Sub = false;
    QString Family;
    QColor Color;
};

// Undo and redo run through UndoStack, not through the text edit.
TRtCaptionEdit::TRtCaptionEdit(QWidget* parent)
    : QTextEdit(parent), FFont(new TRtFont(this)), FOwnStack(new QUndoStack(this)) {
    setUndoRedoEnabled(false);  // the edit's own records carry the descriptions
    setAcceptRichText(false);
    ApplyBaseFont();
    connect(document(), &QTextDocument::contentsChanged, this, &TRtCaptionEdit::ContentChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &TRtCaptionEdit::CursorMoved);
    // A new base font re-parses the caption, since the style codes toggle relative to the base.
    connect(FFont, &TRtFont::Changed, this, &TRtCaptionEdit::ParseCaption);
    // Loading an empty caption sets up the base block and typing formats.
    LoadCaption(QString());
}

TRtCaptionEdit::~TRtCaptionEdit() {
    // Records on a linked stack may outlive the edit; they hold it guarded.
    disconnect(document(), nullptr, this, nullptr);
    disconnect(this, &QTextEdit::cursorPositionChanged, this, &TRtCaptionEdit::CursorMoved);
}

void TRtCaptionEdit::ParseCaption() {
    // Unmodified the remembered caption, else the markup built before the base changed.
    const bool modified = FModified;
    const QString remembered = FRemembered;
    const QString markup = modified ? FStable.Markup : FRemembered;
    // The cursor is saved first because LoadCaption moves it to the end.
    const int anchor = textCursor().anchor(), position = textCursor().position();
    ApplyBaseFont();
    LoadCaption(markup);
    // LoadCaption stores the markup it loaded as remembered and unmodified. Both are put back, so
    // Caption still returns the original text when nothing was edited.
    FRemembered = remembered;
    FModified = modified;
    QTextCursor c = textCursor();
    // characterCount includes the final paragraph separator, so the last caret position is count -
    // 1. Example: 5 characters of text give a count of 6 and a last position of 5. Clamping covers
    // a caption that got shorter.
    const int last = document()->characterCount() - 1;
    // FLoading keeps CursorMoved from snapping or recording while the cursor is placed.
    FLoading = true;
    c.setPosition(std::clamp(anchor, 0, last));
    c.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
    FLastPosition = c.position();
    FLoading = false;
    // The reloaded state becomes the base for the next Track comparison, so the re-parse itself is
    // not an undoable change.
    FStable = Snapshot();
}

// The linked stack is held guarded; once it is gone, the own stack is used again.
QUndoStack* TRtCaptionEdit::UndoStack() const {
    return FLinkedStack ? FLinkedStack.data() : FOwnStack;
}

// The own stack keeps its records while a linked one is set.
void TRtCaptionEdit::SetUndoStack(QUndoStack* stack) { FLinkedStack = stack; }

// ---------------------------------------------------------------------------------------
// States and formats

TRtCaptionEdit::TState TRtCaptionEdit::BaseState() const {
    // Script flags stay off, since the base font has no script.
    TState s;
    const TRtFontStyles style = FFont->Style();
    s.Bold = style.testFlag(TRtFontStyle::Bold);
    s.Italic = style.testFlag(TRtFontStyle::Italic);
    s.Underline = style.testFlag(TRtFontStyle::Underline);
    s.StrikeOut = style.testFlag(TRtFontStyle::StrikeOut);
    s.Family = FFont->Name();
    s.Color = QColor::fromRgba(FFont->FillColor());
    return s;
}

// Attributes that a format does not set fall back to the base state, so unformatted text reads as
// the base font. Scripts come only from the edit's own properties.
TRtCaptionEdit::TState TRtCaptionEdit::StateOf(const QTextCharFormat& format) const {
    const TState base = BaseState();
    TState s;
    // Any weight from DemiBold upward counts as bold.
    s.Bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() >= QFont::DemiBold
                                                         : base.Bold;
    s.Italic = format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : base.Italic;
    // When either underline property is present, the format decides; otherwise the base does.
    s.Underline = format.hasProperty(QTextFormat::TextUnderlineStyle) ||
                          format.hasProperty(QTextFormat::FontUnderline)
                      ? format.fontUnderline()
                      : base.Underline;
    s.StrikeOut = format.hasProperty(QTextFormat::FontStrikeOut) ? format.fontStrikeOut()
                                                                 : base.StrikeOut;
    s.Super = format.boolProperty(PropSuper);
    s.Sub = format.boolProperty(PropSub);
    const QStringList families = format.fontFamilies().toStringList();
    s.Family = families.isEmpty() ? base.Family : families.first();
    s.Color = format.foreground().style() != Qt::NoBrush ? format.foreground().color() : base.Color;
    return s;
}

// Writes every attribute explicitly, so StateOf reads back exactly the given state and no
// attribute of neighbouring text leaks in. A size of zero or less becomes 1 point.
QTextCharFormat TRtCaptionEdit::FormatOf(const TState& state) const {
    QTextCharFormat f;
    f.setFontFamilies(QStringList{state.Family});
    double size = FFont->Size() > 0 ? FFont->Size() : 1;
    // Scripts use a font scaled by ScriptSizeFactor.
    if (state.Super || state.Sub)
        size *= ScriptSizeFactor;
    f.setFontPointSize(size);
    f.setFontWeight(state.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(state.Italic);
    f.setFontUnderline(state.Underline);
    f.setFontStrikeOut(state.StrikeOut);
    f.setForeground(QBrush(state.Color));
    f.setProperty(PropSuper, state.Super);
    f.setProperty(PropSub, state.Sub);
    // The offset is a share of the (smaller) script font.
    if (state.Super)
        f.setBaselineOffset(SuperscriptRaise / ScriptSizeFactor * 100);
    else if (state.Sub)
        f.setBaselineOffset(-SubscriptDrop / ScriptSizeFactor * 100);
    return f;
}

// Passing the format through a state drops what TState does not hold, notably the unit properties
// and background. Text typed with it therefore never joins a unit.
QTextCharFormat TRtCaptionEdit::TypingFormat() const {
    QTextCharFormat f = FormatOf(StateOf(currentCharFormat()));
    return f;
}

// The document's default font and the palette's text colour show the base for text without an
// explicit format.
void TRtCaptionEdit::ApplyBaseFont() {
    QFont font = FFont->ToQFont();
    document()->setDefaultFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Text, QColor::fromRgba(FFont->FillColor()));
    setPalette(p);
}

// ---------------------------------------------------------------------------------------
// Markup to formatted text

QString TRtCaptionEdit::InsertMarkup(QTextCursor& cursor, const QString& markup) {
    // Parses markup into cursor starting from the base state, whatever format is at the cursor,
    // and returns the first problem found (empty when none). Characters gather in pending and are
    // written as one run per state.
    QString problem;
    TState state = BaseState();
    const QString baseFamily = state.Family;
    const QColor baseColor = state.Color;
    QString pending;
    // flush must run before every state change, since it writes pending with the state current at
    // the call.
    auto flush = [&] {
        if (!pending.isEmpty())
            cursor.insertText(pending, FormatOf(state));
        pending.clear();
    };
    auto bracket = [&](qsizetype& at) {
        // "[...]" after a colour or family code; without its "]" the content is empty.
        if (at >= markup.size() || markup[at] != u'[')
            return QString();
        const qsizetype close = markup.indexOf(u']', at + 1);
        // Without a "]", only the "[" is skipped and the rest is read as text. Without a "[",
        // nothing is consumed: "\c" alone resets the colour and the next character is text.
        if (close < 0) {
            ++at;
            return QString();
        }
        const QString content = markup.mid(at + 1, close - at - 1);
        at = close + 1;
        return content;
    };
    const qsizetype n = markup.size();
    qsizetype i = 0;
    while (i < n) {
        const QStringView rest = QStringView(markup).mid(i);
        const QChar c = markup[i];
        // The doubled forms are escapes: "<%<%" gives the two characters "<%" and "%>%>" gives
        // "%>", never a unit. Example: "a<%<%b" shows as "a<%b".
        if (rest.startsWith(u"<%<%") || rest.startsWith(u"%>%>")) {
            pending += rest.left(2);
            i += 4;
        } else if (rest.startsWith(u"<%") && markup.indexOf(u"%>", i + 2) >= 0) {
            const qsizetype close = markup.indexOf(u"%>", i + 2);
            flush();
            const QString reference = markup.mid(i + 2, close - i - 2);
            QTextCharFormat f = FormatOf(state);
            f.setProperty(PropVariable, reference);
            f.setProperty(PropVariableId, FNextVariableId++);
            f.setBackground(VariableBackground);
            // The unit shows its full "<%reference%>" text, which RepairVariables later checks
            // against the reference. The new id keeps two adjacent units with the same reference
            // apart.
            cursor.insertText(QStringLiteral("<%") + reference + QStringLiteral("%>"), f);
            i = close + 2;
        } else if (c == u'\r' || c == u'\n') {
            // CR, CR LF and LF each break the line.
            flush();
            // The new block carries the present state as its character format.
            cursor.insertBlock(cursor.blockFormat(), FormatOf(state));
            // Example: "a\r\nb" gives two blocks, not three.
            i += (c == u'\r' && i + 1 < n && markup[i + 1] == u'\n') ? 2 : 1;
        } else if (c == u'\\') {
            if (i + 1 >= n) {  // a lone backslash at the end is dropped
                ++i;
                continue;
            }
            const QChar code = markup[i + 1];
            qsizetype next = i + 2;
            switch (code.unicode()) {
            // Style codes toggle rather than set, so a second "\b" returns to the base weight.
            case 'b': flush(); state.Bold = !state.Bold; break;
            case 'i': flush(); state.Italic = !state.Italic; break;
            case 'u': flush(); state.Underline = !state.Underline; break;
            case 'o': flush(); state.StrikeOut = !state.StrikeOut; break;
            // Super and sub exclude each other: "\+" clears sub before toggling super, and "\-"
            // does the reverse.
            case '+':
                flush();
                state.Sub = false;
                state.Super = !state.Super;
                break;
            case '-':
                flush();
                state.Super = false;
                state.Sub = !state.Sub;
                break;
            case 'c': {
                flush();
                const QString content = bracket(next);
                QColor color;
                // Empty or blank brackets return to the base colour.
                if (content.trimmed().isEmpty()) {
                    state.Color = baseColor;
                } else if (RtParseCaptionColor(content, color)) {
                    state.Color = color;
                } else {
                    state.Color = baseColor;
                    // Only the first unreadable colour is reported; later ones are shown in the
                    // base colour without a report.
                    if (problem.isEmpty())
                        problem = QStringLiteral("Colour \"%1\" is not readable as A, R, G, B from 0 "
                                                 "to 255; the base colour is shown")
                                      .arg(content);
                }
                break;
            }
            case 'f': {
                flush();
                const QString content = bracket(next);
                // An empty family returns to the base family. The name is taken as written,
                // without trimming.
                state.Family = content.isEmpty() ? baseFamily : content;
                break;
            }
            case '\r':
            case '\n':
                // A backslash before a line break is dropped; the break stays.
                next = i + 1;
                break;
            default:
                // "\\" gives a backslash; any other character is shown as itself, as the
                // caption draws it.
                pending += code;
                break;
            }
            i = next;
        } else {
            pending += c;
            ++i;
        }
    }
    flush();
    // The cursor's format is left at the closing state of the markup.
    cursor.setCharFormat(FormatOf(state));
    return problem;
}

// Replaces the whole document with value. FLoading keeps ContentChanged and CursorMoved out while
// the document is rebuilt, so loading never creates an undo record.
void TRtCaptionEdit::LoadCaption(const QString& value) {
    FLoading = true;
    QTextEdit::clear();
    QTextCursor cursor(document());
    QTextBlockFormat block = cursor.blockFormat();
    // FAlignment is set on the first block; blocks added by InsertMarkup copy that block format.
    block.setAlignment(FAlignment);
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(FormatOf(BaseState()));
    // This markup's problem text replaces any earlier one.
    FProblem = InsertMarkup(cursor, value);
    // What is typed at the end starts from the base state.
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    setCurrentCharFormat(FormatOf(BaseState()));
    FLastPosition = cursor.position();
    // The loaded markup is kept as given, so an unmodified edit returns it unchanged from Caption,
    // even when MarkupOf would write it differently.
    FRemembered = value;
    FModified = false;
    FLoading = false;
}

// A new caption starts a fresh history on the own stack; a linked stack is left as it is.
void TRtCaptionEdit::SetCaption(const QString& value) {
    LoadCaption(value);
    FStable = Snapshot();
    if (!FLinkedStack)
        FOwnStack->clear();
}

// Loads like SetCaption but keeps the records on both stacks.
void TRtCaptionEdit::ShowCaption(const QString& value) {
    LoadCaption(value);
    FStable = Snapshot();
}

// ---------------------------------------------------------------------------------------
// Formatted text to markup

QString TRtCaptionEdit::Caption() const { return FModified ? BuildCaption() : FRemembered; }

// Stops before the document's final paragraph separator, which is not caption text.
QString TRtCaptionEdit::BuildCaption() const { return MarkupOf(0, document()->characterCount() - 1); }

// Builds markup for document positions from..to, end excluded. Characters are first flattened into
// items with their formats, with block ends as break items. They are then written with codes only
// where the state differs from the previous character.
QString TRtCaptionEdit::MarkupOf(int from, int to) const {
    struct TItem {
        QChar Char;
        bool Break;
        int VariableId;
        QString Reference;
        QTextCharFormat Format;
    };
    QList<TItem> items;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b.position() > to)
            break;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString text = f.text();
            const QTextCharFormat format = f.charFormat();
            const int id = format.intProperty(PropVariableId);
            for (int k = 0; k < text.size(); ++k) {
                const int pos = f.position() + k;
                // Text outside from..to is skipped one character at a time, so a selection may cut
                // a fragment.
                if (pos < from || pos >= to)
                    continue;
                items.append({text[k], IsBreak(text[k]), id,
                              format.stringProperty(PropVariable), format});
            }
        }
        // The separator between two blocks sits at a block's last position; the last block's
        // separator is never written.
        const int separator = b.position() + b.length() - 1;
        if (b.next().isValid() && separator >= from && separator < to)
            items.append({QChar(u'\r'), true, 0, QString(), QTextCharFormat()});
    }

    const TState base = BaseState();
    TState cur = base;
    QString out;
    // The code writers compare cur (the state written so far) with to and emit toggles, since
    // InsertMarkup reads every code as a toggle.
    auto styles = [&](const TState& to) {
        if (cur.Bold != to.Bold)
            out += QStringLiteral("\\b");
        if (cur.Italic != to.Italic)
            out += QStringLiteral("\\i");
        if (cur.Underline != to.Underline)
            out += QStringLiteral("\\u");
        if (cur.StrikeOut != to.StrikeOut)
            out += QStringLiteral("\\o");
    };
    // The active script is closed first, then the new one opened. For example, sub to super writes
    // "\-\+": reading it back, "\-" clears sub and "\+" sets super.
    auto scripts = [&](const TState& to) {
        if (cur.Super == to.Super && cur.Sub == to.Sub)
            return;
        if (!to.Super && !to.Sub) {
            if (cur.Sub)
                out += QStringLiteral("\\-");
            if (cur.Super)
                out += QStringLiteral("\\+");
        } else if (to.Sub) {
            if (cur.Super)
                out += QStringLiteral("\\+");
            out += QStringLiteral("\\-");
        } else {
            if (cur.Sub)
                out += QStringLiteral("\\-");
            out += QStringLiteral("\\+");
        }
    };
    auto color = [&](const TState& to) {
        if (cur.Color.rgba() == to.Color.rgba())
            return;
        // A return to the base colour writes an empty bracket, which InsertMarkup reads as the
        // base; other colours go through RtCaptionColorText.
        out += to.Color.rgba() == base.Color.rgba() ? QStringLiteral("\\c[]")
                                                    : QStringLiteral("\\c") + RtCaptionColorText(to.Color);
    };
    auto family = [&](const TState& to) {
        if (cur.Family == to.Family)
            return;
        // As with colour, a return to the base family writes an empty bracket.
        out += to.Family == base.Family ? QStringLiteral("\\f[]")
                                        : QStringLiteral("\\f[") + to.Family + u']';
    };
    // Colours compare by their RGBA value.
    auto same = [](const TState& a, const TState& b) {
        return a.Bold == b.Bold && a.Italic == b.Italic && a.Underline == b.Underline &&
               a.StrikeOut == b.StrikeOut && a.Super == b.Super && a.Sub == b.Sub &&
               a.Family == b.Family && a.Color.rgba() == b.Color.rgba();
    };

    for (qsizetype i = 0; i < items.size(); ++i) {
        const TItem& item = items[i];
        // Breaks are written as CR without codes. The state carries over into the next line, as
        // InsertMarkup keeps it across breaks.
        if (item.Break) {
            out += u'\r';
            continue;
        }
        const TState to = StateOf(item.Format);
        styles(to);
        scripts(to);
        color(to);
        family(to);
        cur = to;
        // A unit is written once from its reference, and its remaining characters with the same id
        // are skipped. The unit's document text is not used.
        if (item.VariableId != 0) {
            out += QStringLiteral("<%") + item.Reference + QStringLiteral("%>");
            while (i + 1 < items.size() && items[i + 1].VariableId == item.VariableId)
                ++i;
            continue;
        }
        // The escapes of "<%" and "%>" hold only for two plain characters in one state.
        const bool pairFollows = i + 1 < items.size() && !items[i + 1].Break &&
                                 items[i + 1].VariableId == 0 &&
                                 same(StateOf(items[i + 1].Format), to);
        // A backslash is doubled; InsertMarkup's default case reads "\\" back as one.
        if (item.Char == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (item.Char == u'<' && pairFollows && items[i + 1].Char == u'%') {
            out += QStringLiteral("<%<%");
            ++i;
        } else if (item.Char == u'%' && pairFollows && items[i + 1].Char == u'>') {
            out += QStringLiteral("%>%>");
            ++i;
        } else {
            out += item.Char;
        }
    }
    // Closing codes: base style, scripts closed, base family, base colour.
    styles(base);
    scripts(base);
    family(base);
    color(base);
    return out;
}

// Joins blocks with CR and turns line separators within a block into CR. Units appear as their
// "<%...%>" text.
QString TRtCaptionEdit::PlainText() const {
    QString text;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin())
            text += u'\r';
        QString line = b.text();
        line.replace(QChar::LineSeparator, u'\r');
        text += line;
    }
    return text;
}

// Lists each unit with its position, length and reference. A unit that a format change split into
// several fragments is merged back by its id; any fragment without an id ends the current unit.
QList<TRtCaptionEdit::TVariableUnit> TRtCaptionEdit::Variables() const {
    QList<TVariableUnit> list;
    int lastId = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int id = f.charFormat().intProperty(PropVariableId);
            if (id == 0) {
                lastId = 0;
                continue;
            }
            // Example: an 8-character unit whose middle 4 characters were made bold is three
            // fragments with one id, and comes out as one entry of length 8.
            if (id == lastId && !list.isEmpty()) {
                list.last().Length += f.length();
            } else {
                list.append({f.position(), f.length(), f.charFormat().stringProperty(PropVariable)});
                lastId = id;
            }
        }
    return list;
}

// ---------------------------------------------------------------------------------------
// Undo records

TRtCaptionEdit::TSnapshot TRtCaptionEdit::Snapshot() const {
    // The markup is always rebuilt rather than taken from Caption, so undo restores what the
    // document showed. Remembered and Modified are kept so that restoring an unmodified state
    // gives Caption its original text back.
    TSnapshot s;
    s.Markup = BuildCaption();
    s.Remembered = FRemembered;
    s.Modified = FModified;
    s.Alignment = FAlignment;
    s.Anchor = textCursor().anchor();
    s.Position = textCursor().position();
    return s;
}

// Loads the snapshot's markup, then puts back the remembered caption and flag that LoadCaption
// overwrote, and the cursor clamped to the new length. The restored state becomes FStable, the
// base of the next Track comparison.
void TRtCaptionEdit::Restore(const TSnapshot& snapshot) {
    FAlignment = snapshot.Alignment;
    LoadCaption(snapshot.Markup);
    FRemembered = snapshot.Remembered;
    FModified = snapshot.Modified;
    QTextCursor c = textCursor();
    const int last = document()->characterCount() - 1;
    FLoading = true;
    c.setPosition(std::clamp(snapshot.Anchor, 0, last));
    c.setPosition(std::clamp(snapshot.Position, 0, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
    FLastPosition = c.position();
    FLoading = false;
    FStable = Snapshot();
    // Views of the caption follow undo and redo through this signal.
    emit CaptionChanged();
}

// Runs change and records one undo step when the markup or alignment then differs from FStable.
// FStable is the state after the last recorded change or cursor move. FTracking counts nested
// calls and only the outermost records, so a change built from several tracked changes gives one
// record.
void TRtCaptionEdit::Track(const QString& description, const std::function<void()>& change) {
    // The before state is the stable snapshot, not the present document, because for
    // ContentChanged the document has already changed.
    const TSnapshot before = FStable;
    ++FTracking;
    change();
    --FTracking;
    if (FTracking > 0)
        return;  // the outer change records it
    // RepairVariables runs with FTracking raised, so its format changes do not enter
    // ContentChanged and start another record.
    ++FTracking;
    RepairVariables();
    --FTracking;
    TSnapshot after = Snapshot();
    if (after.Markup != before.Markup || after.Alignment != before.Alignment) {
        FModified = true;
        // The snapshot was taken before the flag was set; it is corrected so that undoing a later
        // change restores a modified state.
        after.Modified = true;
        // push calls redo at once, and the record skips that first call since the change is
        // already in the document. Only records described "Edit enter text" may merge.
        UndoStack()->push(new TCaptionEditCommand(this, before, after, description,
                                                  description == QLatin1String("Edit enter text")));
        FStable = after;
        emit CaptionChanged();
    } else {
        // Without a text or alignment change, only the cursor is taken over and no record is made.
        FStable = after;
    }
}

void TRtCaptionEdit::ContentChanged() {
    // Changes during loading or inside Track are recorded by those callers, or not at all.
    if (FLoading || FTracking > 0)
        return;
    // A change from outside the edit's own operations (context menu, drag, API).
    Track(QStringLiteral("Edit enter text"), [] {});
}

// ---------------------------------------------------------------------------------------
// Variables as units

bool TRtCaptionEdit::VariableAround(int position, int& start, int& end) const {
    // Finds the unit strictly around position; a unit's edges are not inside it, so a caret just
    // before or after a unit stays put. Example: a unit from 3 to 10 gives true for 4 to 9 and
    // false for 3 and 10.
    const QTextBlock b = document()->findBlock(position);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int id = f.charFormat().intProperty(PropVariableId);
        if (id == 0)
            continue;
        // The unit may span several fragments of the same format.
        int s = f.position(), e = f.position() + f.length();
        auto next = it;
        for (++next; !next.atEnd() && next.fragment().charFormat().intProperty(PropVariableId) == id; ++next)
            e = next.fragment().position() + next.fragment().length();
        if (s < position && position < e) {
            start = s;
            end = e;
            return true;
        }
    }
    return false;
}

// Moves a caret or selection end that falls inside a unit to the unit's edge, so the cursor never
// splits a unit.
void TRtCaptionEdit::CursorMoved() {
    // FFixingCursor stops the recursion caused by this slot's own setTextCursor.
    if (FLoading || FFixingCursor)
        return;
    QTextCursor c = textCursor();
    int position = c.position();
    int anchor = c.anchor();
    int s = 0, e = 0;
    bool fix = false;
    if (VariableAround(position, s, e)) {
        // With a selection, the moving end goes to the edge away from the anchor. Without one, the
        // caret goes to the edge in its direction of travel. Example: unit 3..10, caret moved
        // right from 3 to 4 snaps to 10; moved left from 10 to 9 it snaps to 3.
        position = c.hasSelection() ? (position < anchor ? s : e) : (position < FLastPosition ? s : e);
        fix = true;
    }
    if (c.hasSelection() && VariableAround(anchor, s, e)) {
        // An anchor inside a unit moves to the edge away from the moving end, so the whole unit
        // falls in the selection.
        anchor = anchor < position ? s : e;
        fix = true;
    }
    if (fix) {
        FFixingCursor = true;
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(c);
        FFixingCursor = false;
    }
    // Text typed next to a unit does not join it.
    if (!c.hasSelection() && currentCharFormat().hasProperty(PropVariableId)) {
        FFixingCursor = true;
        setCurrentCharFormat(TypingFormat());
        FFixingCursor = false;
    }
    // The stable snapshot takes the cursor without making a record, so the next recorded change,
    // and its undo, keep the caret where it was.
    FLastPosition = c.position();
    FStable.Anchor = c.anchor();
    FStable.Position = c.position();
}

// A unit whose text no longer reads "<%reference%>", for example after typing or deleting inside
// it, loses its id, reference and background. It stays as plain text with its other formatting.
void TRtCaptionEdit::RepairVariables() {
    // Raw text positions match document positions, block separators included.
    const QString text = document()->toRawText();
    for (const TVariableUnit& unit : Variables()) {
        if (text.mid(unit.Position, unit.Length) == QStringLiteral("<%") + unit.Reference + QStringLiteral("%>"))
            continue;
        QTextCursor c(document());
        c.setPosition(unit.Position);
        c.setPosition(unit.Position + unit.Length, QTextCursor::KeepAnchor);
        QTextCharFormat f = c.charFormat();
        f.clearProperty(PropVariable);
        f.clearProperty(PropVariableId);
        f.clearBackground();
        c.setCharFormat(f);
    }
}

// ---------------------------------------------------------------------------------------
// Input

void TRtCaptionEdit::keyPressEvent(QKeyEvent* event) {
    // Undo and redo go to UndoStack, since the text edit's own undo is off.
    if (event->matches(QKeySequence::Undo)) {
        UndoStack()->undo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        UndoStack()->redo();
        event->accept();
        return;
    }
    QString description = QStringLiteral("Edit enter text");
    QTextCursor c = textCursor();
    const int key = event->key();
    // The description names the undo record. Paste, cut and deleting a selection get their own
    // descriptions; anything else counts as typing and may merge.
    if (event->matches(QKeySequence::Paste)) {
        description = QStringLiteral("Edit paste clipboard");
    } else if (event->matches(QKeySequence::Cut) ||
               ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && c.hasSelection())) {
        description = QStringLiteral("Edit clear selection");
    } else if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !c.hasSelection() &&
               event->modifiers() == Qt::NoModifier) {
        // A unit goes as a whole.
        const int at = key == Qt::Key_Backspace ? c.position() - 1 : c.position() + 1;
        int s = 0, e = 0;
        // at >= 0 skips Backspace at the very start of the text.
        if (at >= 0 && VariableAround(at, s, e)) {
            c.setPosition(s);
            c.setPosition(e, QTextCursor::KeepAnchor);
            FFixingCursor = true;
            setTextCursor(c);
            FFixingCursor = false;
        }
    }
    // Typing right after a unit would take its format, so the unit properties are cleared from the
    // typing format first.
    if (!textCursor().hasSelection() && currentCharFormat().hasProperty(PropVariableId))
        setCurrentCharFormat(TypingFormat());
    // The base handling runs inside Track, so whatever it does becomes one record.
    Track(description, [&] { QTextEdit::keyPressEvent(event); });
}

void TRtCaptionEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Composed input is recorded like typing and can merge with it.
    Track(QStringLiteral("Edit enter text"), [&] { QTextEdit::inputMethodEvent(event); });
}

// Both the own markup and any plain text can be pasted or dropped.
bool TRtCaptionEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasFormat(CaptionMime) || source->hasText();
}

void TRtCaptionEdit::insertFromMimeData(const QMimeData* source) {
    Track(QStringLiteral("Edit paste clipboard"), [&] {
        QTextCursor c = textCursor();
        // The edit block makes the whole insertion one change of the document.
        c.beginEditBlock();
        if (source->hasFormat(CaptionMime)) {
            // Markup from a caption edit is inserted with its formats and units; its problem text
            // is not kept.
            InsertMarkup(c, QString::fromUtf8(source->data(CaptionMime)));
        } else {
            // Plain text takes the format at the cursor; line ends become paragraphs.
            const QTextCharFormat f = TypingFormat();
            const QStringList lines = source->text().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
            for (int k = 0; k < lines.size(); ++k) {
                if (k > 0)
                    c.insertBlock(c.blockFormat(), f);
                c.insertText(lines[k], f);
            }
        }
        c.endEditBlock();
        // The caret ends after the inserted text.
        setTextCursor(c);
    });
}

// The plain text has its separators turned into LF, and the markup of the same range goes along
// under the own MIME type. The caller owns the returned object.
QMimeData* TRtCaptionEdit::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    const QTextCursor c = textCursor();
    QString text = c.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    data->setText(text);
    // MarkupOf closes all codes at the end of the range, so the text after a paste keeps its own
    // state.
    data->setData(CaptionMime, MarkupOf(c.selectionStart(), c.selectionEnd()).toUtf8());
    return data;
}

// ---------------------------------------------------------------------------------------
// Selection formatting

namespace {
// A cursor's character format is that of the character before it, so selectionStart + 1 reads the
// first selected character. Without a selection, the typing format is used.
QTextCharFormat SelectionFormat(const QTextEdit& edit) {
    const QTextCursor c = edit.textCursor();
    if (!c.hasSelection())
        return edit.currentCharFormat();
    QTextCursor first(edit.document());
    first.setPosition(c.selectionStart() + 1);
    return first.charFormat();
}
} // namespace

// Each getter reports the state of the first selected character, or of typing at the caret.
bool TRtCaptionEdit::Bold() const { return StateOf(SelectionFormat(*this)).Bold; }
bool TRtCaptionEdit::Italic() const { return StateOf(SelectionFormat(*this)).Italic; }
bool TRtCaptionEdit::Underline() const { return StateOf(SelectionFormat(*this)).Underline; }
bool TRtCaptionEdit::Strikeout() const { return StateOf(SelectionFormat(*this)).StrikeOut; }
bool TRtCaptionEdit::Subscript() const { return StateOf(SelectionFormat(*this)).Sub; }
bool TRtCaptionEdit::Superscript() const { return StateOf(SelectionFormat(*this)).Super; }
QString TRtCaptionEdit::FontName() const { return StateOf(SelectionFormat(*this)).Family; }
QColor TRtCaptionEdit::SelColor() const { return StateOf(SelectionFormat(*this)).Color; }

// Applies change to the state of each part of the selection. With nothing selected it changes only
// the format of what is typed next; no text changes and no undo record is made.
void TRtCaptionEdit::ChangeSelection(const QString& description,
                                     const std::function<void(TState&)>& change) {
    const QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        // What is typed next.
        TState s = StateOf(currentCharFormat());
        change(s);
        FFixingCursor = true;
        setCurrentCharFormat(FormatOf(s));
        FFixingCursor = false;
        return;
    }
    Track(description, [&] {
        // Each run keeps what the change does not touch (and its variable unit).
        struct TRun {
            int Start, End;
            QTextCharFormat Format;
        };
        QList<TRun> runs;
        // Runs are collected before any format is set, since setting formats splits and merges
        // fragments. Each run is a fragment clipped to the selection, so changing one attribute
        // keeps the others per run. Example: bold over a selection that is half italic keeps that
        // half italic.
        const int from = c.selectionStart(), to = c.selectionEnd();
        for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                const int s = std::max(from, f.position());
                const int e = std::min(to, f.position() + f.length());
                if (s < e)
                    runs.append({s, e, f.charFormat()});
            }
        QTextCursor r(document());
        r.beginEditBlock();
        for (const TRun& run : runs) {
            TState s = StateOf(run.Format);
            change(s);
            QTextCharFormat f = FormatOf(s);
            // FormatOf drops the unit properties, so they are copied back; a restyled unit stays
            // one unit with the same id.
            if (run.Format.hasProperty(PropVariableId)) {
                f.setProperty(PropVariable, run.Format.property(PropVariable));
                f.setProperty(PropVariableId, run.Format.property(PropVariableId));
                f.setBackground(VariableBackground);
            }
            r.setPosition(run.Start);
            r.setPosition(run.End, QTextCursor::KeepAnchor);
            r.setCharFormat(f);
        }
        r.endEditBlock();
    });
}

void TRtCaptionEdit::SetBold(bool on) {
    ChangeSelection(QStringLiteral("Edit bold"), [on](TState& s) { s.Bold = on; });
}
void TRtCaptionEdit::SetItalic(bool on) {
    ChangeSelection(QStringLiteral("Edit italic"), [on](TState& s) { s.Italic = on; });
}
void TRtCaptionEdit::SetUnderline(bool on) {
    ChangeSelection(QStringLiteral("Edit underline"), [on](TState& s) { s.Underline = on; });
}
void TRtCaptionEdit::SetStrikeout(bool on) {
    ChangeSelection(QStringLiteral("Edit strikeout"), [on](TState& s) { s.StrikeOut = on; });
}
// Turning sub on clears super; turning it off leaves super as it was.
void TRtCaptionEdit::SetSubscript(bool on) {
    ChangeSelection(QStringLiteral("Edit subscript"), [on](TState& s) {
        s.Sub = on;
        if (on)
            s.Super = false;
    });
}
void TRtCaptionEdit::SetSuperscript(bool on) {
    ChangeSelection(QStringLiteral("Edit superscript"), [on](TState& s) {
        s.Super = on;
        if (on)
            s.Sub = false;
    });
}
// A blank name returns to the base family.
void TRtCaptionEdit::SetFontName(const QString& family) {
    const QString name = family.trimmed().isEmpty() ? FFont->Name() : family.trimmed();
    ChangeSelection(QStringLiteral("Edit font name"), [&name](TState& s) { s.Family = name; });
}
// An invalid colour returns to the base colour.
void TRtCaptionEdit::SetSelColor(const QColor& color) {
    const QColor c = color.isValid() ? color : QColor::fromRgba(FFont->FillColor());
    ChangeSelection(QStringLiteral("Edit text color"), [&c](TState& s) { s.Color = c; });
}

// Only the horizontal part is kept and it applies to every block. Setting the same value again
// records nothing.
void TRtCaptionEdit::SetAlignment(Qt::Alignment alignment) {
    const Qt::Alignment a = alignment & Qt::AlignHorizontal_Mask;
    if (a == FAlignment)
        return;
    Track(QStringLiteral("Edit text alignment"), [&] {
        FAlignment = a;
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        // Merging keeps the blocks' other properties.
        QTextBlockFormat f;
        f.setAlignment(a);
        all.mergeBlockFormat(f);
    });
}

// A reference containing "%>" could not be read back, since InsertMarkup ends a reference at the
// first "%>"; blank names are refused as well.
void TRtCaptionEdit::SelVariable(const QString& reference) {
    const QString name = reference.trimmed();
    if (name.isEmpty() || name.contains(QLatin1String("%>")))
        return;  // not a reference the caption could hold
    Track(QStringLiteral("Edit insert variable"), [&] {
        QTextCursor c = textCursor();
        QTextCharFormat f = TypingFormat();
        f.setProperty(PropVariable, name);
        // A new id keeps the unit apart from any neighbouring unit with the same reference.
        f.setProperty(PropVariableId, FNextVariableId++);
        f.setBackground(VariableBackground);
        c.insertText(QStringLiteral("<%") + name + QStringLiteral("%>"), f);
        FFixingCursor = true;
        setTextCursor(c);
        // The typing format is reset so text typed after the unit does not join it. FFixingCursor
        // keeps CursorMoved out while the cursor is placed.
        setCurrentCharFormat(TypingFormat());
        FFixingCursor = false;
        FLastPosition = c.position();
    });
}
