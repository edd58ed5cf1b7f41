/*
 * Holds the edits of a settings dialog apart from the committed settings until they are applied.
 * Each field binds one member of Settings to a check, whole-number or text control, loads its
 * shown value from the committed settings and tells a change handler when that value changes.
 * Applying stores the fields into a copy, runs the extra rules on it, writes the companion file
 * and then sw.ini, and replaces the committed settings only after both writes succeed. Cancelling
 * loads the fields again. Fields are processed in the order they were declared, which matters for
 * runs, where one unreadable entry can stop the fields after it.
 */
#include "config/settingsbuffer.h"

#include "config/settings.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw {

namespace {

// A private-use character: no keyboard types it, so it can never be part of a secret
// the merchant entered, and a password box shows it as any other character.
constexpr char16_t kMaskCharacter = 0xE000;
// Fixed, whatever the secret's length, so the box does not show how long the stored secret is.
constexpr int kMaskLength = 8;

// Joins several lambdas into one callable, so that std::visit picks the one matching the kind of
// member pointer.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

QString memberName(const SettingMember &member)
{
    const SettingKey *key = findSettingKey(member);
    return key ? QString::fromLatin1(key->name) : QStringLiteral("(a member without a key)");
}

bool isWholeMember(const SettingMember &member)
{
    return std::holds_alternative<int Settings::*>(member);
}

bool isNumberMember(const SettingMember &member)
{
    return isWholeMember(member) || std::holds_alternative<double Settings::*>(member);
}

} // namespace

// Returns nothing for text that is no finite number, where ReadSettingNumber gives 0, so callers
// can tell a bad entry from a real zero. The default locale sets the decimal separator.
std::optional<double> ReadNumberEntry(const QString &text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Accepts whole decimal numbers within the range of int; "12.5" and an empty text give nothing.
std::optional<int> ReadWholeNumberEntry(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString SettingsNotSavedText(const QString &dataFolder)
{
    // Both values go into a single arg() call, so a "%1" inside the folder name is not taken for a
    // placeholder.
    return QStringLiteral("The settings could not be saved to %1 in the data folder %2, so nothing "
                          "was changed. Check that the folder exists and can be written, then press "
                          "OK again, or Cancel to keep the settings as they were.")
        .arg(QLatin1String(kSettingsFileName), QDir::toNativeSeparators(dataFolder));
}

SettingField::SettingField(const SettingKey &key, Control control, const Settings &committed, int run)
    : m_key(key)
    , m_control(control)
    , m_committed(committed)
    , m_run(run)
{
    load();
}

QString SettingField::secretMask()
{
    return QString(kMaskLength, QChar(kMaskCharacter));
}

void SettingField::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    notify();
}

void SettingField::setWhole(int value)
{
    // Clamping comes before the comparison: with a range of 0 to 100 and a value of 100, setting
    // 150 changes nothing and notifies nobody.
    if (m_hasRange)
        value = std::clamp(value, m_minimum, m_maximum);
    if (m_whole == value)
        return;
    m_whole = value;
    notify();
}

void SettingField::setText(const QString &text)
{
    if (m_key.form == SettingForm::Secret) {
        // The untouched mask coming back from the box means the stored secret is kept.
        if (m_masked && text == secretMask())
            return;
        QString typed = text;
        // An edit inside the mask leaves some mask characters behind. Typing "a" after the mask
        // gives "a"; deleting one mask character gives an empty text, which replaces the secret.
        typed.remove(QChar(kMaskCharacter));
        if (!m_masked && typed == m_text)
            return;
        m_masked = false;
        m_text = typed;
        notify();
        return;
    }
    if (m_text == text)
        return;
    m_text = text;
    notify();
}

std::optional<double> SettingField::number() const
{
    if (!isWholeMember(m_key.member)) {
        const std::optional<double> value = ReadNumberEntry(m_text);
        // With whole percents on, only values above 1 are divided: "3" gives 0.03, while "0.03"
        // and "1" stay as typed.
        if (value && m_wholePercent && *value > 1.0)
            return *value / 100.0;
        return value;
    }
    const std::optional<int> value = ReadWholeNumberEntry(m_text);
    // Typed text is not clamped as a whole-number control is; outside the range it counts as
    // unreadable.
    if (!value || (m_hasRange && (*value < m_minimum || *value > m_maximum)))
        return std::nullopt;
    return double(*value);
}

void SettingField::setNumber(double value)
{
    setText(shown(value));
}

QString SettingField::shown(double value) const
{
    if (isWholeMember(m_key.member))
        return QString::number(std::llround(value));
    switch (m_key.form) {
    case SettingForm::Money:
        return FormatMoneySetting(value);
    case SettingForm::Rate:
        return FormatRateSetting(value);
    case SettingForm::Plain:
    case SettingForm::Secret:
        break;
    }
    // Without group separators and with max_digits10 significant digits, the text reads back as
    // the same double.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', std::numeric_limits<double>::max_digits10);
}

SettingField &SettingField::setRange(int minimum, int maximum)
{
    m_hasRange = true;
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, because std::clamp requires ordered bounds.
    m_maximum = std::max(minimum, maximum);
    if (m_control == Control::Whole)
        setWhole(m_whole);
    return *this;
}

SettingField &SettingField::readWholePercent(bool on)
{
    m_wholePercent = on;
    return *this;
}

SettingField &SettingField::whenUnreadable(Unreadable rule)
{
    m_unreadable = rule;
    return *this;
}

SettingField &SettingField::whenUnreadableUse(double value)
{
    // The fallback lets storeInto() succeed on an unreadable number, so the field's unreadable
    // rule is never reached; isReadable() still reports false.
    m_fallback = value;
    return *this;
}

bool SettingField::isReadable() const
{
    return m_control != Control::Text || !isNumberMember(m_key.member) || number().has_value();
}

bool SettingField::isDirty() const
{
    const Settings &s = m_committed;
    switch (m_control) {
    case Control::Check:
        return m_checked != s.*std::get<bool Settings::*>(m_key.member);
    case Control::Whole:
        return m_whole != s.*std::get<int Settings::*>(m_key.member);
    case Control::Text:
        break;
    }
    if (m_key.form == SettingForm::Secret)
        return !m_masked && m_text != s.*std::get<QString Settings::*>(m_key.member);
    // Compared with the text that was loaded, not the committed number, since the display rounds:
    // a rate of 0.125 shows as "0.13000" and must not count as an edit.
    if (m_text == m_loadedText)
        return false;
    // Another spelling of the same number is no change, such as "6" for "6.00".
    if (isNumberMember(m_key.member)) {
        // What load() showed always reads back as a number.
        const std::optional<double> now = number();
        const std::optional<double> before = ReadNumberEntry(m_loadedText);
        if (now && before)
            return *now != *before;
    }
    return m_text != m_loadedText;
}

void SettingField::setChangeHandler(std::function<void()> handler)
{
    m_changed = std::move(handler);
}

// Drops any edit and shows the committed value again. Unlike the setters it notifies even when
// nothing changed.
void SettingField::load()
{
    const Settings &s = m_committed;
    switch (m_control) {
    case Control::Check:
        m_checked = s.*std::get<bool Settings::*>(m_key.member);
        break;
    case Control::Whole:
        m_whole = s.*std::get<int Settings::*>(m_key.member);
        if (m_hasRange)
            m_whole = std::clamp(m_whole, m_minimum, m_maximum);
        break;
    case Control::Text:
        std::visit(Overloaded{
                       [&](bool Settings::*) {},
                       [&](int Settings::*m) { m_text = shown(s.*m); },
                       [&](double Settings::*m) { m_text = shown(s.*m); },
                       [&](QString Settings::*m) {
                           // An empty secret is shown empty, so the mask also tells that something
                           // is stored.
                           m_masked = m_key.form == SettingForm::Secret && !(s.*m).isEmpty();
                           m_text = m_masked ? secretMask() : s.*m;
                       },
                   },
                   m_key.member);
        m_loadedText = m_text;
        break;
    }
    notify();
}

// Returns false, leaving the member untouched, only for a number in a text control that is
// unreadable and has no fallback.
bool SettingField::storeInto(Settings &settings) const
{
    switch (m_control) {
    case Control::Check:
        settings.*std::get<bool Settings::*>(m_key.member) = m_checked;
        return true;
    case Control::Whole:
        settings.*std::get<int Settings::*>(m_key.member) = m_whole;
        return true;
    case Control::Text:
        break;
    }
    if (auto m = std::get_if<QString Settings::*>(&m_key.member)) {
        // A kept secret is already in `settings`, which starts as the committed values.
        if (!m_masked)
            settings.*(*m) = m_text;
        return true;
    }
    const std::optional<double> value = number() ? number() : m_fallback;
    if (!value)
        return false;
    if (auto m = std::get_if<int Settings::*>(&m_key.member))
        settings.*(*m) = int(std::llround(*value));
    else
        settings.*std::get<double Settings::*>(m_key.member) = *value;
    return true;
}

void SettingField::notify()
{
    if (m_changed)
        m_changed();
}

SettingsBuffer::SettingsBuffer(Settings &settings, QString dataFolder, SecretBox secrets)
    : m_settings(settings)
    , m_dataFolder(std::move(dataFolder))
    , m_secrets(std::move(secrets))
{
}

SettingsBuffer::~SettingsBuffer() = default;

SettingField &SettingsBuffer::check(bool Settings::*member)
{
    return add(member, SettingField::Control::Check);
}

SettingField &SettingsBuffer::whole(int Settings::*member)
{
    return add(member, SettingField::Control::Whole);
}

SettingField &SettingsBuffer::text(const SettingMember &member)
{
    if (std::holds_alternative<bool Settings::*>(member))
        qFatal("settings buffer: %s is a Boolean and needs a check field", qPrintable(memberName(member)));
    return add(member, SettingField::Control::Text);
}

// Declaring a member twice returns the same field, which keeps the run it was first added in. A
// different control, or a member without a key, ends the program.
SettingField &SettingsBuffer::add(const SettingMember &member, SettingField::Control control)
{
    if (SettingField *existing = find(member)) {
        if (existing->control() != control)
            qFatal("settings buffer: %s is declared with another kind of control", qPrintable(memberName(member)));
        return *existing;
    }
    const SettingKey *key = findSettingKey(member);
    if (!key)
        qFatal("settings buffer: a member of Settings without a key in sw.ini cannot be edited");
    // Each field is allocated separately, so references already handed out stay valid when the
    // vector grows.
    m_fields.push_back(std::unique_ptr<SettingField>(new SettingField(*key, control, m_settings, m_run)));
    return *m_fields.back();
}

SettingField *SettingsBuffer::find(const SettingMember &member) const
{
    for (const auto &field : m_fields) {
        if (field->key().member == member)
            return field.get();
    }
    return nullptr;
}

SettingField &SettingsBuffer::field(const SettingMember &member) const
{
    SettingField *found = find(member);
    if (!found)
        qFatal("settings buffer: no field for %s", qPrintable(memberName(member)));
    return *found;
}

// Fields added from here on belong to a new run, the group that Unreadable::StopRun cuts short.
void SettingsBuffer::beginRun()
{
    ++m_run;
}

void SettingsBuffer::addStoreRule(std::function<void(Settings &)> rule)
{
    m_rules.push_back(std::move(rule));
}

void SettingsBuffer::setCompanionFile(CompanionFile file)
{
    m_companion = std::move(file);
}

void SettingsBuffer::cancel()
{
    for (const auto &field : m_fields)
        field->load();
}

bool SettingsBuffer::isDirty() const
{
    return std::any_of(m_fields.begin(), m_fields.end(), [](const auto &field) { return field->isDirty(); });
}

// The result names the first unreadable field even when saving succeeded, except that a refusal
// names the field that refused.
SettingsBuffer::Result SettingsBuffer::apply()
{
    // Everything goes into a copy first, so a refusal or a failed save leaves the
    // committed values as they were.
    Settings candidate = m_settings;
    const SettingField *unreadable = nullptr;
    std::optional<int> stoppedRun;
    for (const auto &field : m_fields) {
        // The run is tested first, so the rest of a stopped run keeps its committed values. If the
        // second of three fields stops the run, the first is stored, the third is skipped, and the
        // next run continues normally.
        if (stoppedRun == field->m_run || field->storeInto(candidate))
            continue;
        if (!unreadable)
            unreadable = field.get();
        switch (field->unreadableRule()) {
        case Unreadable::Keep:
            break;
        case Unreadable::StopRun:
            stoppedRun = field->m_run;
            break;
        case Unreadable::Refuse:
            // Returns before the rules and before anything is written.
            return {Result::Status::Refused, field.get()};
        }
    }
    // Rules run in the order they were added and see the values already stored from the fields.
    for (const auto &rule : m_rules)
        rule(candidate);
    // Written before sw.ini, so a failure here leaves sw.ini untouched; if saving sw.ini fails
    // afterwards, restore() is called to undo this write.
    if (m_companion && !m_companion->write())
        return {Result::Status::CompanionNotSaved, unreadable};
    if (!SaveSettingsAllOrNothing(candidate, m_dataFolder, m_secrets)) {
        if (m_companion)
            m_companion->restore();
        return {Result::Status::NotSaved, unreadable};
    }
    m_settings = candidate;
    // Reloading brings the fields to their stored form: "6" in a money field becomes "6.00", a
    // newly typed secret is masked, and the texts isDirty() compares with are renewed.
    cancel();
    return {Result::Status::Saved, unreadable};
}

} // namespace sw
