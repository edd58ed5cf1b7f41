#pragma once

#include <QString>

namespace sw {

// A named lock held by at most one process of the current user at a time: the desk
// application and the repair utility both take "SW", so neither starts while the other
// (or a second copy of itself) runs.
//
// The lock is an advisory flock() on a file in the user's runtime folder. The kernel
// drops it when the holding process ends however it ends, so a crashed or killed
// holder never leaves it stuck, and no process id is recorded that an unrelated
// process could later reuse. The file itself is never deleted: removing it while
// another process has it open would let two holders lock two different files.
class InstanceLock
{
public:
    enum class Result {
        Acquired,    // this object holds the lock now
        HeldElsewhere,  // another process holds it
        Failed,      // the lock file could not be made or opened; see errorString()
    };

    // `folder` empty: the user's runtime folder (userRuntimeFolder()). The lock file is
    // created there when missing.
    explicit InstanceLock(const QString &name, const QString &folder = QString());
    // Releases the lock when held.
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Tries once, never waits. Calling it again while held returns Acquired.
    Result tryAcquire();
    bool isHeld() const { return m_fd >= 0; }
    void release();

    QString name() const { return m_name; }
    // The lock file; empty when no runtime folder could be found or made.
    QString fileName() const { return m_fileName; }
    // Why the last tryAcquire() returned Failed: one sentence for a person.
    QString errorString() const { return m_error; }

    // $XDG_RUNTIME_DIR when it is set to an absolute path; otherwise a folder under
    // /tmp named after the user id, created with mode 0700 when missing. A /tmp folder
    // that is not a real folder owned by this user and closed to everyone else is
    // refused (another user could otherwise block or watch the lock): the result is
    // then empty and `error` says why.
    static QString userRuntimeFolder(QString *error = nullptr);

private:
    QString m_name;
    QString m_fileName;
    QString m_error;
    int m_fd = -1;
};

} // namespace sw
