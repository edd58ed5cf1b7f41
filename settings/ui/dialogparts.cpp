#include "settings/ui/dialogparts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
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
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *numberEdit(QWidget *parent, const char *objectName)
{
    auto *edit = textEdit(parent, objectName);
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    const QRegularExpression number(QStringLiteral("-?[0-9]*(%1[0-9]*)?").arg(point));
    edit->setValidator(new QRegularExpressionValidator(number, edit));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QLineEdit *secretEdit(QWidget *parent, const char *objectName)
{
    auto *edit = textEdit(parent, objectName);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLineEdit *textEdit(QWidget *parent, const char *objectName)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

void centreOnScreen(QDialog &dialog, QWidget *parent)
{
    if (QScreen *screen = parent ? parent->screen() : dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

} // namespace sw::settings
