#pragma once

#include "common/instancelock.h"

#include <QString>

#include <optional>

namespace sw {

// What every program of the system does before it opens a table or shows a window: it
// takes the single-instance lock "SW" (the desk program, the command-line session and
// the repair utility never work on the data folder at the same time) and finds the
// data folder beside the program. Loading sw.ini is the caller's next step where the
// program needs it (LoadSettings), so a program without settings links none.
//
// The lock is held for the object's lifetime: keep it alive until the program ends.
class ProgramStart
{
public:
    // `programFolder` empty: the folder of the running program, asked of the
    // QCoreApplication when first needed. The lock needs no application object, so a
    // program takes it before creating one (creating the application may already touch
    // the runtime folder the lock lives in).
    explicit ProgramStart(const QString &programFolder = QString());
    ProgramStart(const ProgramStart &) = delete;
    ProgramStart &operator=(const ProgramStart &) = delete;

    // Takes the lock. On success returns nothing; otherwise the sentence to show the
    // merchant: `heldMessage` when another program holds the lock, else why the lock
    // could not be checked. Calling it again while held succeeds.
    std::optional<QString> acquire(const QString &heldMessage);
    bool isHeld() const { return m_lock.isHeld(); }

    QString programFolder() const;
    QString dataFolder() const;

    // The lock's name, shared by every program of the system.
    static constexpr char kLockName[] = "SW";

private:
    mutable QString m_programFolder;
    InstanceLock m_lock;
};

} // namespace sw
