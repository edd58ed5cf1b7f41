#pragma once

#include "mail/outbox.h"

#include <QDialog>

class QLineEdit;
class QMenu;
class QToolButton;

namespace sw {
class Prompts;
}

namespace sw::mail {

class LetterView;

// "Sent Items": the letters delivered, in the window's own table on sentitems.DB,
// opened when the window is created and closed with it. Modal; the caller frees it.
class TSentItems : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 25;

    // Opens the whole table.
    TSentItems(Prompts &prompts, const QString &folder, QWidget *parent = nullptr);
    // Opens the table filtered on one recipient; when no letter matches, the message is
    // shown, the table closed and isOpen() false: the caller shows no window.
    TSentItems(Prompts &prompts, const QString &folder, const QString &address, QWidget *parent = nullptr);

    bool isOpen() const;
    SentItemsCore &core() { return *m_core; }

    QToolButton *EmptyButton;
    QToolButton *CloseButton;
    QToolButton *DeleteButton;
    QLineEdit *AddressEdit;
    QToolButton *FilterButton;
    QToolButton *RemoveFilterButton;
    QToolButton *HelpButton;
    QMenu *PopupMenu1;
    QAction *FilterOnAddress;

    void EmptyClick();
    void DeleteClick();
    void FilterClick();
    void RemoveFilterClick();
    void FilterOnAddressClick();

protected:
    void done(int result) override;

private:
    void build();
    void updateButtons();

    Prompts &m_prompts;
    SentItemsCore *m_core;
    LetterView *m_view = nullptr;
};

} // namespace sw::mail
