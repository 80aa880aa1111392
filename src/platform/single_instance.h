#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace vedurix {

// One running program per user. The first start holds a lock (a mutex of the
// logon session on Windows, a lock file in a folder only the user may enter
// elsewhere) and listens on a local socket (a named pipe on Windows); a later
// start finds the lock taken, asks the running program to show its window,
// and ends before it opens the database or watches a folder, so two copies
// never take in the same folder. Nothing is sent to a pipe of another user's.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The name of this user's program: the lock file's and the socket's.
    static QString defaultName();

    // This start's claim: the instance to keep for the life of the program
    // when it is the first; none when another program runs already, which has
    // then been asked to show itself. `name` keeps tests apart from the real
    // program; `folder` is where a lock file and the socket go (by default
    // the user's runtime folder, or a private folder in the user's cache;
    // Windows needs none). `patience`: how long a start waits for
    // the running program to answer or to let go as it ends.
    static std::unique_ptr<SingleInstance> claim(const QString &name = defaultName(), const QString &folder = {},
                                                 std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~SingleInstance() override;

Q_SIGNALS:
    // Another start asked for the window.
    void showRequested();

private:
    class Hold;
    SingleInstance(std::unique_ptr<Hold> hold, std::unique_ptr<QLocalServer> server);
    void onConnection();

    std::unique_ptr<Hold> hold_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vedurix
