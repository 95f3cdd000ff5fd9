#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

// "Defaults": the named sets of Defaults/DefaultSets.ini.
class TDefaultsPage : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultsPage(QWidget* parent = nullptr);

    QTreeWidget* Sets;
    QLineEdit* SetName;
    QLabel* HomeFolder;
    QPushButton* Dir;
    QPlainTextEdit* Details;
    QCheckBox* CorrectForGeometry;
    QLineEdit* Area;
    QLineEdit* Thickness;
    QLineEdit* Density;
    QPlainTextEdit* SwitchingBefore;
    QPlainTextEdit* SwitchingAfter;
    QPushButton* ApplyChanges;
    QPushButton* DeleteSet;
    QPushButton* Deselect;

    // Rebuilds the list of sets (newest section of the file first in the list's order).
    void UpdateDefaults();
    void ShowSet(const QString& name);
    // "Apply changes" and "Delete set"; false with a message when a number is wrong or the
    // file cannot be written.
    bool ApplySet();
    bool DeleteCurrentSet();
    void ChooseHomeFolder();
    // A group of program settings below the sets (the web view's).
    void AddGroup(QWidget* group);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Path() const;
    QVBoxLayout* FRightLayout = nullptr;
    void ClearFields();
};
