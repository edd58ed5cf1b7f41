#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace sw::store {

class DataLink;
class DataSource;
class Field;

// Ties one editor widget to one field of a data source's current record: a QLineEdit,
// a memo (QPlainTextEdit or QTextEdit, as plain text), a QCheckBox, a QComboBox (its
// text; editable or picked from its list), a QSpinBox, a QDoubleSpinBox, or a QLabel
// (always read-only). The binding is a child of the editor and lives as long as it.
//
// - The editor shows the field of the current record and follows every move, refresh,
//   post and cancel; it shows nothing while the dataset is closed.
// - A change by the user (never the binding's own filling) puts the dataset into Edit
//   and writes the value into the field at once, so a Post, however it is started,
//   sees what was typed. A half-typed number or date that does not convert yet is
//   kept in the editor and not written; when the editor loses focus or Enter is
//   pressed it is replaced by the field's value and errorOccurred() says why. A
//   before-edit handler that declines also puts the field's value back.
// - The editor is read-only while the dataset is closed or read-only (a query), or
//   when setReadOnly(true). Line edits, memos and spin boxes become read-only; check
//   boxes and combo boxes are disabled.
// - A line edit on an Alpha field takes at most the field's width.
//
// Any other widget class raises std::invalid_argument.
class FieldBinding : public QObject
{
    Q_OBJECT
public:
    FieldBinding(QWidget *editor, DataSource *source, const QString &fieldName);
    ~FieldBinding() override;

    QWidget *editor() const { return m_editor; }
    QString fieldName() const { return m_fieldName; }
    // The bound field of the open dataset, nullptr when closed or absent.
    Field *field();

    void setReadOnly(bool readOnly);
    // True when set, or when the dataset is closed or read-only, or for a label.
    bool isReadOnly();

signals:
    void errorOccurred(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { LineEdit, PlainText, RichText, CheckBox, ComboBox, SpinBox, DoubleSpinBox, Label };

    void fill();
    void userChanged();
    void editingFinished();
    void applyReadOnly();

    QPointer<QWidget> m_editor;
    Kind m_kind = Kind::Label;
    QString m_fieldName;
    DataLink *m_link;
    bool m_readOnly = false;
    bool m_filling = false;
    bool m_writing = false;
    QString m_pendingError;  // the conversion error of text still in the editor
};

} // namespace sw::store
