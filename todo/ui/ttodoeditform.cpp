/*
 * Lets the user edit one entry's description and priority and hands both to the list on closing.
 * OK and the title bar go through save() and close only if it returns true; Cancel and Escape go
 * through reject(), which drops the change. The widgets hold the working copy, so the dialog
 * writes nothing to the record before save(). m_done marks the outcome as settled, so that a close
 * arriving afterwards does not save again.
 */
#include "todo/ui/ttodoeditform.h"

#include "common/prompts.h"
#include "store/dataset/dataset.h"
#include "todo/todolist.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sw::todo {

TToDoEditForm::TToDoEditForm(Prompts &prompts, ToDoList &list, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_list(list)
{
    setObjectName(QStringLiteral("ToDoEditForm"));
    setWindowTitle(QStringLiteral("To Do Entry"));

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionMemo"));
    m_description->setTabChangesFocus(true);
    m_description->installEventFilter(this);
    // Filled before textChanged is connected, so the initial text does not run
    // descriptionEdited().
    m_description->setPlainText(cleanDescription(list.currentDescription()));
    connect(m_description, &QPlainTextEdit::textChanged, this, &TToDoEditForm::descriptionEdited);

    m_priority = new QSpinBox(this);
    m_priority->setObjectName(QStringLiteral("prioritySpin"));
    // The range comes before the value, since the spin box clamps what it is given: a stored 7
    // would show as 5.
    m_priority->setRange(kMinPriority, kMaxPriority);
    m_priority->setSingleStep(1);
    m_priority->setValue(list.currentPriority());

    auto *okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto *cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Enter belongs to the memo, where it does nothing; no button takes it.
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, &TToDoEditForm::OKClick);
    connect(cancelButton, &QPushButton::clicked, this, &TToDoEditForm::CancelClick);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Priority:"), this);
    label->setBuddy(m_priority);
    row->addWidget(label);
    row->addWidget(m_priority);
    row->addStretch();
    row->addWidget(okButton);
    row->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addLayout(row);
    resize(420, 220);
}

void TToDoEditForm::OKClick()
{
    if (save()) {
        m_done = true;
        accept();
    }
}

void TToDoEditForm::CancelClick()
{
    reject();
}

void TToDoEditForm::reject()
{
    // Escape and Cancel alike throw the change away.
    if (!m_done) {
        try {
            m_list.cancelEntry();
        } catch (const store::DatasetError &error) {
            m_prompts.error(QString::fromUtf8(error.what()));
        }
    }
    // Set even when cancelling failed: the dialog closes anyway, and closeEvent() must not take
    // that for OK.
    m_done = true;
    QDialog::reject();
}

bool TToDoEditForm::save()
{
    try {
        return m_list.saveEntry(m_priority->value(), m_description->toPlainText());
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
        return false;
    }
}

void TToDoEditForm::descriptionEdited()
{
    const QString text = m_description->toPlainText();
    const QString clean = cleanDescription(text);
    // Clean text is left alone, because setPlainText() would reset the cursor and the undo history
    // at each keystroke.
    if (clean == text)
        return;
    // Pasted line breaks or text beyond the field's width: keep what the field can hold.
    QSignalBlocker block(m_description);
    // Read before setPlainText(), which moves the cursor to the start. It is limited to the new
    // length below: from 300, with the text cut to 255, it becomes 255.
    const int position = m_description->textCursor().position();
    // Would re-enter descriptionEdited() if the memo's signals were not blocked.
    m_description->setPlainText(clean);
    QTextCursor cursor = m_description->textCursor();
    cursor.setPosition(qMin(position, int(clean.size())));
    m_description->setTextCursor(cursor);
}

void TToDoEditForm::closeEvent(QCloseEvent *event)
{
    if (m_done) {
        event->accept();
        return;
    }
    // The title bar closes like OK.
    if (save()) {
        // Set before accept(), so that a close event raised while the dialog finishes takes the
        // first branch. QDialog::closeEvent() is not called, as it would end in reject().
        m_done = true;
        event->accept();
        accept();
        return;
    }
    event->ignore();
}

bool TToDoEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_description && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The main and the keypad Enter have separate key codes. Returning true stops the key
        // before the memo sees it, whatever modifier is held.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::todo
