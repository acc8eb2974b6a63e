/*
 * Keeps a rule set in memory in step with a state file and the append-only journal beside it. A
 * Turn takes the sharing lock, then opens the store or replays the journal bytes past
 * journalRead_; the caller changes the rules and appends a record before the Turn ends.
 * journalRead_ and state_ tie memory to the files: how far the journal was applied, and which
 * state it extends. The Locked functions, Append and their helpers expect the lock to be held.
 * Close folds the journal in when no other store is left.
 */
#include "tests/testbed/firewall/store.h"

#include <fstream>
#include <map>
#include <mutex>

namespace zelvane::standin {
namespace {

// Stores of one state file within this process.
struct Sharers {
  std::mutex lock;
  int present = 0;
};

Sharers& SharersOf(const std::filesystem::path& statePath) {
  static std::mutex guard;
  static std::map<std::filesystem::path, Sharers> all;
  std::error_code ignored;
  // Two spellings of one path must meet in one entry: "x/../state.txt" and "state.txt" both become
  // the absolute path of state.txt. Entries are not erased and map nodes do not move, so the
  // returned reference stays valid.
  const std::filesystem::path key = std::filesystem::absolute(statePath, ignored).lexically_normal();
  const std::lock_guard<std::mutex> held(guard);
  return all[key];
}

class InProcess final : public StoreSharing {
 public:
  explicit InProcess(Sharers& sharers) : sharers_(sharers) {}
  void Lock() override { sharers_.lock.lock(); }
  void Unlock() override { sharers_.lock.unlock(); }
  void Join() override {
    // Reopening calls Join again without leaving first; joined_ keeps the store counted once.
    if (!joined_) ++sharers_.present;
    joined_ = true;
  }
  bool LeaveAlone() override {
    if (joined_) --sharers_.present;
    joined_ = false;
    return sharers_.present == 0;
  }

 private:
  Sharers& sharers_;
  bool joined_ = false;
};

// Bytes [from, to) of the file; shorter when it is.
std::string ReadRange(const std::filesystem::path& path, std::uintmax_t from, std::uintmax_t to) {
  std::ifstream in(path, std::ios::binary);
  if (!in || to <= from) return {};
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(static_cast<std::size_t>(to - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The file may end before `to`: asked for bytes 10 to 25 of an 18-byte file, this keeps the 8
  // that came.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::uintmax_t StoreSharing::JournalSize(const std::filesystem::path& journal) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(journal, missing);
  return missing ? 0 : size;
}

std::unique_ptr<StoreSharing> InProcessSharing(const std::filesystem::path& statePath) {
  return std::make_unique<InProcess>(SharersOf(statePath));
}

Store::Store(std::filesystem::path statePath, std::unique_ptr<StoreSharing> sharing, NoteSink note)
    : statePath_(std::move(statePath)), sharing_(std::move(sharing)), note_(std::move(note)) {
  if (persistent()) {
    journalPath_ = JournalPath(statePath_);
    if (!sharing_) sharing_ = InProcessSharing(statePath_);
  }
}

Store::~Store() { Close(); }

Firewall& Store::firewall() {
  // Inside a Turn the store is already open, so this does not take the lock a second time, which a
  // std::mutex does not allow.
  if (persistent() && !open_) Turn opening(*this);
  return firewall_;
}

Store::Turn::Turn(Store& store) : store_(store) {
  if (!store_.persistent()) return;
  store_.sharing_->Lock();
  if (store_.open_) store_.LockedCatchUp();
  else store_.LockedOpen();
}

Store::Turn::~Turn() {
  if (store_.persistent()) store_.sharing_->Unlock();
}

void Store::CatchUp() {
  if (!persistent()) return;
  if (open_ && sharing_->JournalSize(journalPath_) == journalRead_) return;
  Turn catchingUp(*this);
}

void Store::LockedOpen() {
  sharing_->Join();
  firewall_ = Firewall();
  edited_ = false;
  journalRead_ = 0;
  bool unreadable = false;
  const std::string state = ReadWhole(statePath_, &unreadable);
  if (unreadable) Note("state file: cannot read the state file");
  std::string error;
  if (!Parse(state, firewall_, error)) Note("state file: " + error);
  state_ = IdentityOf(state);
  open_ = true;
  opening_ = true;
  LockedCatchUp();
  opening_ = false;
}

void Store::LockedCatchUp() {
  const std::uintmax_t size = sharing_->JournalSize(journalPath_);
  if (size == journalRead_) return;
  if (size < journalRead_) return Reopen("journal: shorter than what was read; read again");
  const std::string text = ReadRange(journalPath_, journalRead_, size);
  const Replay replay = ReplayJournal(text, journalRead_ == 0, state_, firewall_);
  if (!replay.error.empty()) Note("journal: " + replay.error);
  if (replay.stale) {
    // Met on opening: left over from a rewrite that was cut short, and the
    // state file has it all. Met later: the state file was written anew
    // meanwhile, so everything is read again.
    if (opening_) return TruncateJournal(0);
    // This ends after one round: LockedOpen sets journalRead_ to 0 and opening_ to true, so a
    // journal that is still stale is cut to 0 instead.
    return Reopen("journal: extends another state file; read again");
  }
  // Only the replayed part counts: with 40 bytes applied before and 22 of 30 new ones used, this
  // becomes 62 and the last 8 are cut off below.
  journalRead_ += replay.used;
  // A last record without its line end: its writer died while writing it,
  // and the call it belonged to never returned.
  if (journalRead_ < size) TruncateJournal(journalRead_);
}

void Store::Reopen(const std::string& why) {
  Note(why);
  LockedOpen();
}

void Store::TruncateJournal(std::uintmax_t size) {
  std::error_code failed;
  std::filesystem::resize_file(journalPath_, size, failed);
  if (failed) Note("journal: cannot cut it back to a whole record");
}

void Store::Append(const std::string& record) {
  if (edited_) {
    // What was edited directly has no records: the whole state goes out.
    edited_ = false;
    const std::string state = Serialize(firewall_);
    if (!Save(statePath_, state)) Note("state file: cannot write");
    state_ = IdentityOf(state);
    journalRead_ = 0;
    return;
  }
  const std::string text = (journalRead_ == 0 ? JournalHeader(state_) + "\n" : std::string()) + record + "\n";
  std::ofstream out(journalPath_, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    Note("journal: cannot write");
    return;
  }
  // Counts this store's own bytes as applied, since firewall_ already has the change and a replay
  // would apply it twice.
  journalRead_ += text.size();
}

void Store::Close() {
  if (!persistent() || !open_) return;
  sharing_->Lock();
  // Folding writes out firewall_ alone, so what the others appended must be in it first.
  LockedCatchUp();
  const bool changed = edited_ || sharing_->JournalSize(journalPath_) > 0;
  if (sharing_->LeaveAlone()) {
    if (changed) {
      if (!Save(statePath_, firewall_)) Note("state file: cannot write");
    } else {
      std::error_code ignored;
      std::filesystem::remove(journalPath_, ignored);  // empty: nothing to keep
    }
  }
  firewall_ = Firewall();
  open_ = false;
  edited_ = false;
  journalRead_ = 0;
  sharing_->Unlock();
}

}  // namespace zelvane::standin
