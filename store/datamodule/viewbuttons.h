#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace sw::store {

// Captions of the view buttons the data module keeps in step with the current record.
inline constexpr char kCreditCardPopUpButton[] = "Credit Card Pop-Up";
inline constexpr char kActivitiesButton[] = "Activities";
inline constexpr char kNotesButton[] = "Notes";
inline constexpr char kProfileButton[] = "Profile";
inline constexpr char kBuildListButton[] = "Build List";

// The tool bar buttons of one MDI view, by caption, as plain enablers, so this library
// needs no widgets: a view registers each button's setEnabled once and the data module
// switches them. Several enablers may share a caption (a button and its menu item).
class ViewButtons : public QObject
{
    Q_OBJECT
public:
    using Enabler = std::function<void(bool enabled)>;

    explicit ViewButtons(QObject *parent = nullptr);
    ~ViewButtons() override;

    // Returns an id for remove(). With a context, the registration also ends when the
    // context is destroyed, so a view that closes never receives calls afterwards.
    int add(const QString &caption, Enabler enabler);
    int add(const QString &caption, QObject *context, Enabler enabler);
    void remove(int id);

    // Calls every enabler registered under the caption; nothing when there is none.
    void setEnabled(const QString &caption, bool enabled) const;

private:
    struct Entry {
        int id;
        QString caption;
        Enabler enabler;
    };
    std::vector<Entry> m_entries;
    int m_nextId = 1;
};

} // namespace sw::store
