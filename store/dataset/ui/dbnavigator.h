#pragma once

#include <QFlags>
#include <QWidget>

#include <array>

class QToolButton;

namespace sw {
class Prompts;
}

namespace sw::store {

class DataLink;
class DataSource;

// A row of tool buttons that move and change the dataset of a data source. Each
// window chooses which buttons it shows. The buttons are enabled by the dataset's
// state: First and Prior not on the first record, Next and Last not on the last; Post
// and Cancel only in Edit or Insert; Insert, Edit, Delete and Refresh only in Browse,
// and Insert, Edit, Delete and Post never on a read-only dataset (a query); Delete not
// on an empty view. Errors of an action (a key violation on Post) are shown through
// the prompts; a silent rejection by a before-post handler shows nothing more.
class DbNavigator : public QWidget
{
    Q_OBJECT
public:
    enum class Button {
        First = 0x001,
        Prior = 0x002,
        Next = 0x004,
        Last = 0x008,
        Insert = 0x010,
        Delete = 0x020,
        Edit = 0x040,
        Post = 0x080,
        Cancel = 0x100,
        Refresh = 0x200,
    };
    Q_ENUM(Button)
    Q_DECLARE_FLAGS(Buttons, Button)
    static constexpr int kButtonCount = 10;
    static constexpr Buttons kAllButtons = Buttons::fromInt(0x3ff);
    static constexpr Buttons kMoveButtons = Buttons::fromInt(0x00f);

    explicit DbNavigator(Prompts &prompts, QWidget *parent = nullptr);
    ~DbNavigator() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;

    void setVisibleButtons(Buttons buttons);
    Buttons visibleButtons() const { return m_visible; }
    // The tool tip of a button; the defaults are "First record", "Prior record", ...
    void setHint(Button button, const QString &hint);
    QString hint(Button button) const;
    // Ask "Delete record?" before deleting (the default).
    void setConfirmDelete(bool confirm) { m_confirmDelete = confirm; }
    bool confirmDelete() const { return m_confirmDelete; }

    // The button's widget; its object name is "nb" + the button's name ("nbFirst").
    QToolButton *button(Button button) const;
    // Does what clicking the button does, if it is enabled.
    void activate(Button button);

signals:
    // After the action of a button ran (also when a handler rejected it).
    void clicked(sw::store::DbNavigator::Button button);

private:
    void updateButtons();

    Prompts &m_prompts;
    DataLink *m_link;
    std::array<QToolButton *, kButtonCount> m_buttons{};
    Buttons m_visible = kAllButtons;
    bool m_confirmDelete = true;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DbNavigator::Buttons)

} // namespace sw::store
