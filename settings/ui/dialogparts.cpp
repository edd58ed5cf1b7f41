/*
 * Builds the small widgets and button rows that the dialogs share, so that object names and layout
 * stay uniform. Widgets get the given parent, which owns them, while a row is returned without a
 * parent for the caller to place in a layout.
 */
#include "settings/ui/dialogparts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace sw::settings {

QPushButton *makeButton(QWidget *parent, const char *objectName, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes the buttons to the right.
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

// Only Cancel is connected here, so it is not returned; the caller connects OK and Help.
DialogButtons okCancelHelp(QDialog &dialog)
{
    auto *ok = makeButton(&dialog, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(&dialog, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(&dialog, "HelpBtn", QStringLiteral("&Help"));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return {ok, help, buttonRow({ok, cancel, help})};
}

DialogButtons doneHelp(QDialog &dialog, const QString &doneCaption)
{
    auto *done = makeButton(&dialog, "DoneBtn", doneCaption);
    auto *help = makeButton(&dialog, "HelpBtn", QStringLiteral("&Help"));
    return {done, help, buttonRow({done, help})};
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps characters such as < in the text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *textEdit(QWidget *parent, const char *objectName)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

void centreOnScreen(QDialog &dialog, QWidget *parent)
{
    // Uses the dialog's present size, so size it first. On a free area of 1920 by 1040 at the
    // origin, a 400 by 300 dialog moves to (959-199, 519-149), which is (760, 370).
    if (QScreen *screen = parent ? parent->screen() : dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

} // namespace sw::settings
