#pragma once

#include "config/settingsbuffer.h"

#include <QObject>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QValidator;

namespace sw {

class Prompts;
struct Settings;

// The controls of a settings dialog bound to its edit buffer (the pattern is described in
// config/settingsbuffer.h). Each bind() adds the field of a member of Settings, or takes
// the one already declared on buffer(), shows its value in the control at once, and from
// then on copies every change of the control into the field and every change of the
// field into the control. The controls are not owned; the form must not outlive them
// (a member of the dialog does not).
class SettingsForm : public QObject
{
    Q_OBJECT
public:
    // `settings` and `prompts` are not owned and must outlive the form.
    SettingsForm(Settings &settings, const QString &dataFolder, Prompts &prompts, QObject *parent = nullptr);
    // With a key of its own for sealing secrets (tests).
    SettingsForm(Settings &settings, const QString &dataFolder, Prompts &prompts, SecretBox secrets,
                 QObject *parent = nullptr);

    SettingsBuffer &buffer() { return m_buffer; }
    SettingField &field(const SettingMember &member) { return m_buffer.field(member); }

    // Text: strings as typed, money and rates in their write format, integers as decimal
    // text. A secret gets a password box that shows the mask, never the stored secret.
    // A number refuses letters as they are typed (numberValidator()); text the program
    // puts in is not checked, the field's reading rule decides what it means.
    SettingField &bind(QLineEdit *edit, const SettingMember &member);
    // A tick box, a radio button or any checkable button: the Boolean itself.
    SettingField &bind(QAbstractButton *button, bool Settings::*member);
    // A spin box: the integer, within the field's range when one was declared, else
    // within the box's range.
    SettingField &bind(QSpinBox *box, int Settings::*member);
    // Exclusive buttons: the integer is the id of the checked button; a value without a
    // button checks none, and is kept until the merchant picks one.
    SettingField &bindChoice(QButtonGroup *group, int Settings::*member);
    // A list: the integer is the index of the chosen entry (-1 for none).
    SettingField &bindIndex(QComboBox *box, int Settings::*member);
    // A list: the string is the chosen (or, in an editable list, typed) text.
    SettingField &bindText(QComboBox *box, QString Settings::*member);

    // The validator a number field gets: digits, one decimal separator of the default
    // locale (none for whole numbers) and a leading minus.
    static QValidator *numberValidator(bool whole, QObject *parent);

    bool isDirty() const { return m_buffer.isDirty(); }

    // SettingsBuffer::apply(); when sw.ini (or the companion file) could not be written
    // the merchant is told why through Prompts (SettingsNotSavedText). A refusal is left to the dialog, which
    // knows its own message.
    SettingsBuffer::Result apply();

private:
    SettingsBuffer m_buffer;
    Prompts &m_prompts;
};

} // namespace sw
