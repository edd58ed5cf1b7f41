#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace sw {
class Prompts;
}

namespace sw::mail {

class OutBoxCore;

// "Edit Message": To, From, Subject and the body of the OutBox window's current letter,
// which the OutBox window has put into edit. The type is not editable here. Closing it
// any other way than "Post Updates" throws the changes away.
class TEditMessage : public QDialog
{
    Q_OBJECT
public:
    TEditMessage(Prompts &prompts, OutBoxCore &outbox, QWidget *parent = nullptr);

    QLineEdit *ToEdit;
    QLineEdit *FromEdit;
    QLineEdit *SubjectEdit;
    QPlainTextEdit *BodyMemo;
    QLabel *StateLabel;
    QToolButton *PostButton;
    QToolButton *CancelButton;

    void PostClick();
    void CancelClick();

protected:
    void done(int result) override;

private:
    OutBoxCore &m_outbox;
};

} // namespace sw::mail
