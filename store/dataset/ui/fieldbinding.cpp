/*
 * Couples one editor widget to one dataset field in both directions. Signals from the data link
 * lead to fill(), which loads the field into the widget, while the widget's change signals lead to
 * userChanged(), which puts the dataset into Edit and writes the field. Two flags keep these paths
 * from feeding each other: m_filling mutes the widget's signals during a load, and m_writing mutes
 * the link's signals during a write. A value that fails to convert leaves its message in
 * m_pendingError until editingFinished() restores the field's value and reports it.
 */
#include "store/dataset/ui/fieldbinding.h"

#include "store/dataset/dataset.h"
#include "store/dataset/ui/datalink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <stdexcept>

namespace sw::store {

FieldBinding::FieldBinding(QWidget *editor, DataSource *source, const QString &fieldName)
    : QObject(editor)
    , m_editor(editor)
    , m_fieldName(fieldName)
    , m_link(new DataLink(this))
{
    // A null editor fails each cast as well and ends in the throw below. textEdited reports typing
    // only, whereas the change signals of the other editors also fire when fill() sets them, which
    // is why userChanged() tests m_filling.
    if (auto *w = qobject_cast<QLineEdit *>(editor)) {
        m_kind = Kind::LineEdit;
        connect(w, &QLineEdit::textEdited, this, &FieldBinding::userChanged);
        connect(w, &QLineEdit::editingFinished, this, &FieldBinding::editingFinished);
    } else if (auto *w = qobject_cast<QPlainTextEdit *>(editor)) {
        m_kind = Kind::PlainText;
        connect(w, &QPlainTextEdit::textChanged, this, &FieldBinding::userChanged);
        // Memos have no editingFinished signal, so eventFilter() watches for the loss of focus
        // instead.
        w->installEventFilter(this);
    } else if (auto *w = qobject_cast<QTextEdit *>(editor)) {
        m_kind = Kind::RichText;
        w->setAcceptRichText(false);
        connect(w, &QTextEdit::textChanged, this, &FieldBinding::userChanged);
        w->installEventFilter(this);
    } else if (auto *w = qobject_cast<QCheckBox *>(editor)) {
        m_kind = Kind::CheckBox;
        connect(w, &QCheckBox::toggled, this, &FieldBinding::userChanged);
    } else if (auto *w = qobject_cast<QComboBox *>(editor)) {
        m_kind = Kind::ComboBox;
        connect(w, &QComboBox::currentTextChanged, this, &FieldBinding::userChanged);
        // Only an editable combo box has a line edit; for a pick-only one lineEdit() is null.
        if (w->lineEdit())
            connect(w->lineEdit(), &QLineEdit::editingFinished, this, &FieldBinding::editingFinished);
    } else if (auto *w = qobject_cast<QDoubleSpinBox *>(editor)) {
        m_kind = Kind::DoubleSpinBox;
        connect(w, &QDoubleSpinBox::valueChanged, this, &FieldBinding::userChanged);
    } else if (auto *w = qobject_cast<QSpinBox *>(editor)) {
        m_kind = Kind::SpinBox;
        connect(w, &QSpinBox::valueChanged, this, &FieldBinding::userChanged);
    } else if (qobject_cast<QLabel *>(editor)) {
        m_kind = Kind::Label;
    } else {
        throw std::invalid_argument("FieldBinding: unsupported editor class "
                                    + std::string(editor ? editor->metaObject()->className() : "(null)"));
    }

    connect(m_link, &DataLink::dataChange, this, [this](Field *changed) {
        // The binding's own write (and an edit() it started) must not refill the
        // editor under the user's cursor.
        if (!m_writing && (!changed || changed == field()))
            fill();
    });
    connect(m_link, &DataLink::stateChange, this, [this](DatasetState state) {
        if (m_writing)
            return;
        // Entering Edit changes no values, so only the read-only state is renewed. Other states
        // may come with different field values, for example after a cancel, and need a full
        // reload.
        if (state == DatasetState::Edit)
            applyReadOnly();
        else
            fill();
    });
    connect(m_link, &DataLink::recordsChanged, this, [this] {
        if (!m_writing)
            fill();
    });
    m_link->setDataSource(source);
    fill();
}

FieldBinding::~FieldBinding() = default;

// The field is looked up by name on each call and not stored, so no pointer outlives a close and
// reopen of the dataset.
Field *FieldBinding::field()
{
    Dataset *ds = m_link->dataset();
    return ds && ds->isActive() ? ds->findField(m_fieldName) : nullptr;
}

void FieldBinding::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    applyReadOnly();
}

bool FieldBinding::isReadOnly()
{
    return m_readOnly || m_kind == Kind::Label || !field() || DataLink::readOnlyDataset(m_link->dataset());
}

bool FieldBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::FocusOut)
        editingFinished();
    // The event is passed on, not consumed, so the memo still does its own focus handling.
    return QObject::eventFilter(watched, event);
}

// Loads the field into the editor, or blanks it when there is no field. Any pending error is
// dropped because the text it belongs to is being replaced.
void FieldBinding::fill()
{
    if (!m_editor)
        return;
    m_filling = true;
    m_pendingError.clear();
    Field *f = field();
    QString text;
    bool flag = false;
    double number = 0;
    // All three forms are read whatever the editor is. The text comes first, so if a later
    // conversion throws, the text already read is still shown and the rest keep their empty
    // defaults.
    try {
        if (f) {
            text = f->asString();
            flag = f->asBoolean();
            number = f->kind() == FieldKind::Money ? f->asMoney() : f->asFloat();
        }
    } catch (const DatasetError &) {
        // An unreadable value shows empty; moving onto the record reported it already.
    }
    switch (m_kind) {
    case Kind::LineEdit: {
        auto *w = static_cast<QLineEdit *>(m_editor.data());
        // The limit must be set before the text, because setText() cuts the text to the limit in
        // force. 32767 is QLineEdit's own default.
        w->setMaxLength(f && f->kind() == FieldKind::Text && f->size() > 0 ? f->size() : 32767);
        w->setText(text);
        break;
    }
    case Kind::PlainText: {
        auto *w = static_cast<QPlainTextEdit *>(m_editor.data());
        // setPlainText() resets the cursor and the undo history, so it is skipped when the text is
        // already the same.
        if (w->toPlainText() != text)
            w->setPlainText(text);
        break;
    }
    case Kind::RichText: {
        auto *w = static_cast<QTextEdit *>(m_editor.data());
        if (w->toPlainText() != text)
            w->setPlainText(text);
        break;
    }
    case Kind::CheckBox:
        static_cast<QCheckBox *>(m_editor.data())->setChecked(flag);
        break;
    case Kind::ComboBox: {
        auto *w = static_cast<QComboBox *>(m_editor.data());
        // In a pick-only combo box a value missing from the list gives index -1, which shows no
        // selection.
        if (w->isEditable())
            w->setEditText(text);
        else
            w->setCurrentIndex(w->findText(text));
        break;
    }
    case Kind::SpinBox:
        // Converting a double outside the int range is undefined, so it is clamped first: 3e9
        // becomes 2147483647, which the spin box then limits to its own maximum.
        static_cast<QSpinBox *>(m_editor.data())->setValue(int(qBound<double>(INT_MIN, number, INT_MAX)));
        break;
    case Kind::DoubleSpinBox:
        static_cast<QDoubleSpinBox *>(m_editor.data())->setValue(number);
        break;
    case Kind::Label:
        static_cast<QLabel *>(m_editor.data())->setText(text);
        break;
    }
    applyReadOnly();
    m_filling = false;
}

// Writes the editor's value into the field after each change. With a read-only binding the change
// is undone by reloading the field.
void FieldBinding::userChanged()
{
    if (m_filling || m_writing || !m_editor)
        return;
    if (isReadOnly()) {
        fill();
        return;
    }
    Dataset *ds = m_link->dataset();
    // Must be set before edit(), whose state change would otherwise come back through the link and
    // could reload the old value over what was just typed.
    m_writing = true;
    bool declined = false;
    try {
        if (ds->state() == DatasetState::Browse)
            ds->edit();
        Field *f = field();
        // edit() can be declined without an exception, so the state is tested again afterwards,
        // and the field is fetched only then.
        declined = !m_link->editing() || !f;
        if (!declined) {
            switch (m_kind) {
            case Kind::LineEdit:
                f->setString(static_cast<QLineEdit *>(m_editor.data())->text());
                break;
            case Kind::PlainText:
                f->setString(static_cast<QPlainTextEdit *>(m_editor.data())->toPlainText());
                break;
            case Kind::RichText:
                f->setString(static_cast<QTextEdit *>(m_editor.data())->toPlainText());
                break;
            case Kind::CheckBox:
                f->setBoolean(static_cast<QCheckBox *>(m_editor.data())->isChecked());
                break;
            case Kind::ComboBox:
                f->setString(static_cast<QComboBox *>(m_editor.data())->currentText());
                break;
            case Kind::SpinBox:
                f->setInteger(static_cast<QSpinBox *>(m_editor.data())->value());
                break;
            case Kind::DoubleSpinBox: {
                const double v = static_cast<QDoubleSpinBox *>(m_editor.data())->value();
                if (f->kind() == FieldKind::Money)
                    f->setMoney(v);
                else
                    f->setFloat(v);
                break;
            }
            case Kind::Label:
                break;
            }
            m_pendingError.clear();
        }
    } catch (const DatasetError &e) {
        // The unconverted text stays in the editor so that the user can go on typing, as with a
        // lone "-" in a number. A later change that converts clears the message again.
        m_pendingError = QString::fromUtf8(e.what());
    }
    m_writing = false;
    if (declined)
        fill();
}

void FieldBinding::editingFinished()
{
    if (m_pendingError.isEmpty())
        return;
    // Copied first because fill() clears m_pendingError. The editor already shows the field's
    // value again when the signal goes out.
    const QString message = m_pendingError;
    fill();
    emit errorOccurred(message);
}

void FieldBinding::applyReadOnly()
{
    if (!m_editor)
        return;
    const bool ro = isReadOnly();
    switch (m_kind) {
    case Kind::LineEdit:
        static_cast<QLineEdit *>(m_editor.data())->setReadOnly(ro);
        break;
    case Kind::PlainText:
        static_cast<QPlainTextEdit *>(m_editor.data())->setReadOnly(ro);
        break;
    case Kind::RichText:
        static_cast<QTextEdit *>(m_editor.data())->setReadOnly(ro);
        break;
    case Kind::SpinBox:
    case Kind::DoubleSpinBox:
        static_cast<QAbstractSpinBox *>(m_editor.data())->setReadOnly(ro);
        break;
    // These two widgets have no read-only mode, so disabling them is the way to block changes.
    case Kind::CheckBox:
    case Kind::ComboBox:
        m_editor->setEnabled(!ro);
        break;
    case Kind::Label:
        break;
    }
}

} // namespace sw::store
