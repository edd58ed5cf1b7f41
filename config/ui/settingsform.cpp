/*
 * Keeps dialog controls and SettingsBuffer fields equal in both directions. Each binding declares
 * or finds the field, installs a change handler that pushes the field into the control, shows the
 * field's value, and last connects the control's change signal back to the field. The handlers
 * watch the control through a QPointer, because the field stays in the buffer even when the
 * control is destroyed first. They capture the field by reference, which relies on fields keeping
 * their address for the buffer's life. apply() leaves storing to the buffer and turns the two
 * write failures into messages.
 */
#include "config/ui/settingsform.h"

#include "common/prompts.h"

#include "config/settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>

namespace sw {

SettingsForm::SettingsForm(Settings &settings, const QString &dataFolder, Prompts &prompts, QObject *parent)
    : SettingsForm(settings, dataFolder, prompts, SecretBox(SecretBox::defaultKeyFile()), parent)
{
}

SettingsForm::SettingsForm(Settings &settings, const QString &dataFolder, Prompts &prompts, SecretBox secrets,
                           QObject *parent)
    : QObject(parent)
    , m_buffer(settings, dataFolder, std::move(secrets))
    , m_prompts(prompts)
{
}

// Each binding copies only when the two sides differ, so a change made on one side comes
// back from the other at most once and never loops.

SettingField &SettingsForm::bind(QLineEdit *edit, const SettingMember &member)
{
    SettingField &field = m_buffer.text(member);
    // The echo mode hides the characters on screen; the hints, added to those already set, also
    // ask an input method not to store or predict what is typed.
    if (field.key().form == SettingForm::Secret) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData
                                  | Qt::ImhNoPredictiveText);
    }
    // The type of the member pointer in the key's row decides the treatment: int and double
    // members get a validator and right alignment, strings and secrets stay free text.
    const SettingMember &numberMember = field.key().member;
    const bool whole = std::holds_alternative<int Settings::*>(numberMember);
    if (whole || std::holds_alternative<double Settings::*>(numberMember)) {
        edit->setValidator(numberValidator(whole, edit));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    QPointer<QLineEdit> widget(edit);
    // A field has one handler, so binding a second control to the same member would leave the
    // first one writing to the field but no longer following it.
    field.setChangeHandler([widget, &field] {
        if (widget && widget->text() != field.text())
            widget->setText(field.text());
    });
    // Filled before textChanged is connected, so showing the value does not reach the field as
    // typing; for a secret this leaves the mask untouched.
    edit->setText(field.text());
    connect(edit, &QLineEdit::textChanged, this, [edit, &field](const QString &text) {
        field.setText(text);
        // A secret drops the mask's characters from what was typed around them.
        if (edit->text() != field.text())
            edit->setText(field.text());
    });
    return field;
}

SettingField &SettingsForm::bind(QAbstractButton *button, bool Settings::*member)
{
    SettingField &field = m_buffer.check(member);
    // Qt ignores setChecked() on a button that is not checkable, and a plain push button is not by
    // default.
    button->setCheckable(true);
    QPointer<QAbstractButton> widget(button);
    field.setChangeHandler([widget, &field] {
        if (widget && widget->isChecked() != field.isChecked())
            widget->setChecked(field.isChecked());
    });
    button->setChecked(field.isChecked());
    // toggled also reports changes made by code or by another radio button of the group, which
    // clicked would miss.
    connect(button, &QAbstractButton::toggled, this, [&field](bool checked) { field.setChecked(checked); });
    return field;
}

SettingField &SettingsForm::bind(QSpinBox *box, int Settings::*member)
{
    SettingField &field = m_buffer.whole(member);
    // A range already declared on the field wins. Otherwise the field takes the box's limits, so
    // set them before binding: a QSpinBox left at its defaults runs from 0 to 99, and the field
    // would be held to that.
    if (field.hasRange())
        box->setRange(field.minimum(), field.maximum());
    else
        field.setRange(box->minimum(), box->maximum());
    QPointer<QSpinBox> widget(box);
    field.setChangeHandler([widget, &field] {
        if (widget && widget->value() != field.whole())
            widget->setValue(field.whole());
    });
    box->setValue(field.whole());
    connect(box, &QSpinBox::valueChanged, this, [&field](int value) { field.setWhole(value); });
    return field;
}

SettingField &SettingsForm::bindChoice(QButtonGroup *group, int Settings::*member)
{
    SettingField &field = m_buffer.whole(member);
    QPointer<QButtonGroup> widget(group);
    // Runs once now and again after each field change. With buttons 0, 1 and 2, a value of 2
    // checks the third; a value of 5 finds no button and clears them all.
    const auto show = [widget, &field] {
        if (!widget || widget->checkedId() == field.whole())
            return;
        if (QAbstractButton *button = widget->button(field.whole())) {
            button->setChecked(true);
            return;
        }
        // No button for the value: none is checked.
        const bool exclusive = widget->exclusive();
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for the loop and then put back as it was.
        widget->setExclusive(false);
        for (QAbstractButton *button : widget->buttons())
            button->setChecked(false);
        widget->setExclusive(exclusive);
    };
    field.setChangeHandler(show);
    show();
    // Going from button 1 to button 2 reports both ids. Only the checked one counts; taking the
    // unchecked one too would store the wrong id, and clearing the group in show() would overwrite
    // the value it is meant to keep.
    connect(group, &QButtonGroup::idToggled, this, [&field](int id, bool checked) {
        if (checked)
            field.setWhole(id);
    });
    return field;
}

QValidator *SettingsForm::numberValidator(bool whole, QObject *parent)
{
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    // The separator is escaped because a bare point would match any character. Unfinished entries
    // such as an empty text, "-" or "12." pass as well, so a text that passes may still not be a
    // number.
    const QString pattern = whole ? QStringLiteral("-?[0-9]*") : QStringLiteral("-?[0-9]*(%1[0-9]*)?").arg(point);
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

SettingField &SettingsForm::bindIndex(QComboBox *box, int Settings::*member)
{
    // Fill the list before binding. An empty QComboBox without a placeholder selects the first
    // entry it is given, and once the signal is connected that index would replace the field's
    // value.
    SettingField &field = m_buffer.whole(member);
    QPointer<QComboBox> widget(box);
    field.setChangeHandler([widget, &field] {
        if (widget && widget->currentIndex() != field.whole())
            widget->setCurrentIndex(field.whole());
    });
    box->setCurrentIndex(field.whole());
    connect(box, &QComboBox::currentIndexChanged, this, [&field](int index) { field.setWhole(index); });
    return field;
}

SettingField &SettingsForm::bindText(QComboBox *box, QString Settings::*member)
{
    SettingField &field = m_buffer.text(member);
    QPointer<QComboBox> widget(box);
    field.setChangeHandler([widget, &field] {
        if (widget && widget->currentText() != field.text())
            widget->setCurrentText(field.text());
    });
    // In a list that is not editable, setCurrentText() does nothing when no entry matches. The box
    // then shows something else while the field keeps its value until the choice changes.
    box->setCurrentText(field.text());
    connect(box, &QComboBox::currentTextChanged, this, [&field](const QString &text) { field.setText(text); });
    return field;
}

SettingsBuffer::Result SettingsForm::apply()
{
    // Saved and Refused pass through without a message here, so the caller has to look at the
    // returned status.
    const SettingsBuffer::Result result = m_buffer.apply();
    if (result.status == SettingsBuffer::Result::Status::NotSaved)
        m_prompts.error(SettingsNotSavedText(m_buffer.dataFolder()));
    else if (result.status == SettingsBuffer::Result::Status::CompanionNotSaved)
        m_prompts.error(m_buffer.companionFile()->notSavedText);
    return result;
}

} // namespace sw
