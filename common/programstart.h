#pragma once

#include "common/instancelock.h"

#include <QString>

#include <optional>

namespace sw {

// What every program of the system does before it opens a table or shows a window: it
// takes the single-instance lock "SW" (the desk program, the command-line session and
// the repair utility never work on the data folder at the same time) and finds the
// program folder and the data folder in it.
//
// Run from a build tree (or any folder a user unpacked it to), the program folder is the
// folder of the program itself, as it always was. Installed system-wide, that folder is
// not the user's to write: the files the program keeps beside itself (sw.ini before it
// moves, reply files, .dat files, the data folder with its invoice pages) then live in
// the user's own folder, $XDG_DATA_HOME/shopwarden (~/.local/share/shopwarden), created
// owner-only on first start and seeded with the installation's read-only files. Loading sw.ini is the caller's next step where the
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

    // The program folder for a program started from `executableFolder`. An installed
    // copy is recognised by the marker the installation puts in
    // <prefix>/share/shopwarden (kInstalledMarker); a folder the user cannot write to
    // counts as installed too. For an installed copy the user's folder is made
    // (owner-only, with data/ and data/html/) and every file of
    // <prefix>/share/shopwarden/seed missing from it is copied in. When the user's folder
    // cannot be made, it is still returned: opening the tables then says what failed.
    static QString resolveProgramFolder(const QString &executableFolder);
    // Where an installed copy keeps its files: $XDG_DATA_HOME/shopwarden, or
    // ~/.local/share/shopwarden when XDG_DATA_HOME is unset or not absolute.
    static QString userProgramFolder();

    static constexpr char kInstalledMarker[] = "installed";

    // The lock's name, shared by every program of the system.
    static constexpr char kLockName[] = "SW";

private:
    mutable QString m_programFolder;
    InstanceLock m_lock;
};

} // namespace sw
