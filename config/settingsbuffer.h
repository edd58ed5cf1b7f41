#pragma once

#include "config/secretbox.h"
#include "config/settingkey.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sw {

struct Settings;

// The edit buffer of a settings dialog.
//
// Every setting a dialog edits is a SettingField: the committed value lives in Settings,
// the field holds what the merchant is editing, in the form a control holds it (a tick,
// a whole number, or a text). Widgets only copy to and from the field; load, apply,
// "changed?" and the secret rule come from the field's row in the key table
// (config/settingkey.h), so a dialog states each setting once and never copies values
// by hand.
//
// How to build a settings dialog on it:
//  1. Give the dialog a SettingsForm (config/ui/settingsform.h) over the Settings and the
//     data folder it receives through its constructor.
//  2. Bind each control to its member of Settings, once, after creating the control:
//       m_form.bind(CODFEEEdit, &Settings::CODFEE);      // money: "6.00" in, number out
//       m_form.bind(AcceptCCBox, &Settings::AcceptCC);   // tick box: Boolean
//       m_form.bind(PasswordEdit, &Settings::UPSPassword); // masked, stored sealed
//     The control shows the committed value at once. Money and rates are shown as
//     FormatMoneySetting and FormatRateSetting write them; integers in a text box as
//     decimal text; a secret as a mask, never in clear. A control without a bind()
//     overload (a colour picker) declares its field on buffer() and copies to and from
//     it the same way: its change signal sets the field, setChangeHandler() sets it.
//  3. Rules that need no widget belong in the subsystem's logic library as a function
//     that declares fields on a SettingsBuffer before the widgets are bound (a range,
//     what an unreadable text does, runs); the binding then finds the declared field.
//     Such a function is what the logic tests drive without a screen
//     (sync/connectionsettings.h is an example).
//  4. Logic that reacts to the merchant (enabling, warnings, suggestions) reads and
//     writes the fields (field(&Settings::X).isChecked(), setText(...)); bound controls
//     follow.
//  5. OK calls m_form.apply(): the fields are stored in the order they were declared into
//     a copy of Settings, the copy is saved whole (SaveSettingsAllOrNothing), and only a
//     successful save replaces the committed Settings. A failed save shows why through
//     Prompts and leaves Settings and sw.ini as they were; the dialog stays open.
//     Cancel needs nothing: the buffer is simply dropped.
//
// Text that is not a number: by default the setting keeps its committed value and the
// others are stored (Unreadable::Keep). Unreadable::StopRun leaves the field and every
// later field of its run unapplied ("the first field that is not a number stops the
// step"; beginRun() starts a new run). Unreadable::Refuse stores and saves nothing and
// apply() names the field, for a dialog that shows its own message. whenUnreadableUse()
// stores a fixed value instead.
//
// Rates the merchant may type as a whole percentage (15 for 15 %) take
// readWholePercent(): a number above 1 is read as that many hundredths. Rules that need
// several settings at once (one setting turns another off) are store rules
// (addStoreRule), run on the new values before the save. A file that must change
// together with sw.ini (the card list) is a companion file: written first and put back
// when sw.ini cannot be written, so the two never disagree.
//
// Protected keys (SettingForm::Secret): a stored secret is shown as secretMask(); an
// untouched mask keeps the stored secret; whatever the merchant types replaces it (the
// mask's characters are dropped from the typed text), and an emptied field removes it.

// A number typed by the merchant in the default locale's format (its decimal and group
// separators), blanks around it ignored; nullopt when the text is not a finite number.
std::optional<double> ReadNumberEntry(const QString &text);
// A whole number typed in decimal, blanks around it ignored; nullopt otherwise.
std::optional<int> ReadWholeNumberEntry(const QString &text);

// The sentence shown when a dialog's OK could not write sw.ini into `dataFolder`.
QString SettingsNotSavedText(const QString &dataFolder);

enum class Unreadable { Keep, StopRun, Refuse };

class SettingField
{
public:
    // The form of the edit value: what a tick box, a spin box or a list index, and a
    // text box hold.
    enum class Control { Check, Whole, Text };

    SettingField(const SettingField &) = delete;
    SettingField &operator=(const SettingField &) = delete;

    const SettingKey &key() const { return m_key; }
    Control control() const { return m_control; }

    // Check fields.
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    // Whole fields; kept within the range when one is set.
    int whole() const { return m_whole; }
    void setWhole(int value);

    // Text fields. For a secret, text() is secretMask() while the stored secret is kept.
    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text read as the setting's number: a whole number for integer settings, a
    // number otherwise; nullopt when it is not one (or outside the range).
    std::optional<double> number() const;
    // Puts `value` into the text as the setting is shown (money, rate or decimal).
    void setNumber(double value);
    // A secret shown as the mask, untouched since it was loaded.
    bool isMasked() const { return m_masked; }
    static QString secretMask();

    // Whole fields and text fields of integer settings: values outside are refused
    // (text) or clamped (whole). A control bound later takes this range.
    SettingField &setRange(int minimum, int maximum);
    bool hasRange() const { return m_hasRange; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // Text fields of rates and money: a number above 1 is read as a whole percentage
    // (15 stores 0.15, 150 stores 1.5); 1 and below are read as they are. Switched on and
    // off by a dialog whose rule depends on another choice.
    SettingField &readWholePercent(bool on = true);
    bool readsWholePercent() const { return m_wholePercent; }

    SettingField &whenUnreadable(Unreadable rule);
    SettingField &whenUnreadableUse(double value);
    Unreadable unreadableRule() const { return m_unreadable; }

    // Whether apply() can store the edit value as it stands.
    bool isReadable() const;
    // Whether the merchant changed the value since it was loaded. Texts of numbers count
    // as changed only when they read as another number.
    bool isDirty() const;

    // Called after every change of the edit value, whoever made it; the widget binding
    // uses it to follow. One handler per field.
    void setChangeHandler(std::function<void()> handler);

private:
    friend class SettingsBuffer;
    SettingField(const SettingKey &key, Control control, const Settings &committed, int run);

    void load();
    // Stores the edit value into `settings`; false when the text cannot be read and no
    // fallback is set (the setting is then left alone).
    bool storeInto(Settings &settings) const;
    QString shown(double value) const;
    void notify();

    const SettingKey &m_key;
    const Control m_control;
    const Settings &m_committed;
    const int m_run;
    bool m_checked = false;
    int m_whole = 0;
    QString m_text;
    QString m_loadedText;
    bool m_masked = false;
    bool m_hasRange = false;
    bool m_wholePercent = false;
    int m_minimum = 0;
    int m_maximum = 0;
    Unreadable m_unreadable = Unreadable::Keep;
    std::optional<double> m_fallback;
    std::function<void()> m_changed;
};

// The fields of one dialog over the committed Settings. The buffer refers to `settings`
// and changes it only in apply(), after sw.ini was saved. Not copyable; fields keep
// their address for the buffer's life.
class SettingsBuffer
{
public:
    struct Result
    {
        enum class Status {
            Saved,    // stored and saved; Settings holds the new values
            Refused,  // a field whose rule is Refuse could not be read; nothing changed
            NotSaved, // sw.ini could not be written; Settings and the file are unchanged
            CompanionNotSaved, // the companion file could not be written; nothing changed
        };
        Status status;
        // The first field whose text could not be read, if any (also when Saved: its
        // rule let the others through).
        const SettingField *unreadable = nullptr;
        bool saved() const { return status == Status::Saved; }
    };

    // `secrets` seals protected keys on save; by default the current user's key.
    SettingsBuffer(Settings &settings, QString dataFolder,
                   SecretBox secrets = SecretBox(SecretBox::defaultKeyFile()));
    ~SettingsBuffer();
    SettingsBuffer(const SettingsBuffer &) = delete;
    SettingsBuffer &operator=(const SettingsBuffer &) = delete;

    // Adds the field of `member` loaded from Settings, or returns the one already
    // declared. A member without a key, or declared with another control, is a
    // programming error and ends the program with a message naming it.
    SettingField &check(bool Settings::*member);
    SettingField &whole(int Settings::*member);
    SettingField &text(const SettingMember &member);

    // The field of `member`; nullptr when none was declared.
    SettingField *find(const SettingMember &member) const;
    // As find(), for a field that must exist.
    SettingField &field(const SettingMember &member) const;

    // Fields declared from now on form a new run (see Unreadable::StopRun).
    void beginRun();

    // Runs `rule` on the new values after every field was stored and before the save,
    // in the order the rules were added.
    void addStoreRule(std::function<void(Settings &)> rule);

    // A file that changes together with sw.ini: `write` replaces it whole (false when it
    // could not), `restore` puts back what it held before. apply() writes it before
    // sw.ini and restores it when sw.ini cannot be written. One per buffer.
    struct CompanionFile
    {
        std::function<bool()> write;
        std::function<void()> restore;
        // Shown when `write` failed.
        QString notSavedText;
    };
    void setCompanionFile(CompanionFile file);
    const std::optional<CompanionFile> &companionFile() const { return m_companion; }

    const Settings &committed() const { return m_settings; }
    const QString &dataFolder() const { return m_dataFolder; }

    // Every field back to the committed value.
    void cancel();
    bool isDirty() const;

    // See the pattern above. On success every field is loaded again from the new
    // committed values (a rate typed as 0.125 then shows 0.13000).
    Result apply();

private:
    SettingField &add(const SettingMember &member, SettingField::Control control);

    Settings &m_settings;
    QString m_dataFolder;
    SecretBox m_secrets;
    int m_run = 0;
    std::vector<std::unique_ptr<SettingField>> m_fields;
    std::vector<std::function<void(Settings &)>> m_rules;
    std::optional<CompanionFile> m_companion;
};

} // namespace sw
