// The stored set as several processes share it: each keeps the rules in
// memory, loaded from the state file and its journal; every change is
// appended to the journal under one lock before the call returns, and every
// process replays what the others appended before it next reads. The last
// process to let go folds the journal into a new state file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tests/testbed/firewall/model.h"

namespace zelvane::standin {

// How one process takes turns with the others over the state file and journal.
class StoreSharing {
 public:
  virtual ~StoreSharing() = default;
  // Until Unlock, no other process reads or changes either file through a store.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Under the lock: this process starts using the files, or starts again on a
  // journal that was replaced; it stops, and is told whether any other
  // process still uses them.
  virtual void Join() = 0;
  virtual bool LeaveAlone() = 0;
  // Under the lock: the journal's size in bytes (0 when there is none).
  virtual std::uintmax_t JournalSize(const std::filesystem::path& journal) = 0;
  // Under the lock, between Join and LeaveAlone: the text at the journal's
  // end in one write, through the journal this process keeps open.
  virtual bool AppendToJournal(const std::filesystem::path& journal, std::string_view text) = 0;
  // How many changes stores made to either file, counted among all the
  // processes: read without the lock, counted under it once the change is
  // whole on disk. A read that finds it as it was has nothing to catch up.
  virtual std::uint64_t Changes() = 0;
  virtual void CountChange() = 0;
};

// For stores in one process (the native fake): stores of the same state file
// count as the other processes. A Save of that file counts as a change.
std::unique_ptr<StoreSharing> InProcessSharing(const std::filesystem::path& statePath);

// What the in-process stores of one state file have done to its journal so
// far, for tests of what the store costs.
struct SharingCounts {
  std::size_t journalOpens = 0;  // for appending
  std::size_t sizeLooks = 0;
};
SharingCounts InProcessCounts(const std::filesystem::path& statePath);

class Store {
 public:
  using NoteSink = std::function<void(const std::string& text)>;
  // An empty path keeps the store in memory only, for the life of the object.
  Store(std::filesystem::path statePath, std::unique_ptr<StoreSharing> sharing, NoteSink note);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  bool persistent() const { return !statePath_.empty(); }

  // The rules and entries as of the last catch-up; opened on first use.
  Firewall& firewall();

  // One operation that may change the store: holds the lock, with everything
  // the other processes journalled applied, until it ends.
  class Turn {
   public:
    explicit Turn(Store& store);
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    Store& store_;
  };
  // Before a read: when the change count moved since the last catch-up, a
  // Turn's worth of catching up; otherwise only a look at the count.
  void CatchUp();

  // Inside a Turn, after the change was made to firewall(): its record,
  // made only when there is a journal.
  template <typename MakeRecord>
  void Journal(const MakeRecord& make) {
    if (persistent()) Append(make());
  }

  // The rules were edited directly (a test's seed): the next change writes
  // the whole state file instead of a record.
  void MarkEdited() { edited_ = true; }

  // Lets go of the files: when no other process uses them, the journal is
  // folded into a new state file. The rules are read again on next use.
  void Close();

 private:
  void Append(const std::string& record);
  void LockedOpen();
  void LockedCatchUp();
  void Reopen(const std::string& why);
  void ReadJournalTo(std::uintmax_t size);
  void TruncateJournal(std::uintmax_t size);
  void WriteWhole();
  void Counted();
  void Note(const std::string& text) {
    if (note_) note_(text);
  }

  std::filesystem::path statePath_;
  std::filesystem::path journalPath_;
  std::unique_ptr<StoreSharing> sharing_;
  NoteSink note_;
  Firewall firewall_;
  bool open_ = false;
  bool edited_ = false;
  bool opening_ = false;
  StateIdentity state_;             // the state file the journal extends
  std::uintmax_t journalRead_ = 0;  // bytes of the journal applied here
  std::uint64_t changesSeen_ = 0;   // the change count as of the last catch-up
};

}  // namespace zelvane::standin
