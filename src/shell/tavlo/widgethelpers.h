#pragma once

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

// Controls that carry their caption as accessible name (screen readers, test robots).
QPushButton* MakeButton(const QString& caption, QWidget* parent = nullptr);
QCheckBox* MakeCheckBox(const QString& caption, QWidget* parent = nullptr);
QGroupBox* MakeGroup(const QString& caption, QWidget* parent = nullptr);
// An edit named by the caption of its label (the label's buddy).
QLineEdit* MakeEdit(const QString& caption, QLabel** label = nullptr, QWidget* parent = nullptr);
QPlainTextEdit* MakeMemo(const QString& caption, QWidget* parent = nullptr);
// The system's fixed-pitch font, or the first installed family whose glyphs really share one
// width when the platform's choice does not (some font sets, the offscreen platform).
QFont FixedPitchFont();
// True when the font draws narrow and wide glyphs with the same advance.
bool DrawsFixedPitch(const QFont& font);
// A number in the system's decimal separator; false when text is not a number.
QString NumberText(double value);
bool ReadNumber(const QLineEdit* edit, double& value);
