#pragma once
// Another program writing to a database for a while: while a TStoreHolder lives (at most
// ms milliseconds), it holds the database's write lock from a connection of its own, so
// the client's writes wait for it (or give up). Header only; the test links SQLite.
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

class TStoreHolder {
public:
    // Returns once the lock is held (or could not be taken).
    TStoreHolder(const QString& file, int ms)
        : FThread([this, file, ms] {
              sqlite3* db = nullptr;
              sqlite3_open(QFile::encodeName(file).constData(), &db);
              if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK) {
                  FHeld = true;
                  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                  sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
              }
              FHeld = true;
              sqlite3_close(db);
          })
    {
        while (!FHeld) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waits until the lock has been let go.
    ~TStoreHolder() { FThread.join(); }
    TStoreHolder(const TStoreHolder&) = delete;
    TStoreHolder& operator=(const TStoreHolder&) = delete;

private:
    std::atomic<bool> FHeld{false};
    std::thread FThread;
};
