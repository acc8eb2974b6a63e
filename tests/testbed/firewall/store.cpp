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
  std::uint64_t changes = 0;
  SharingCounts counts;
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
    if (!joined_) ++sharers_.present;
    joined_ = true;
    journal_.close();  // opened again at the next record, on the journal there is now
  }
  bool LeaveAlone() override {
    journal_.close();
    if (joined_) --sharers_.present;
    joined_ = false;
    return sharers_.present == 0;
  }
  std::uintmax_t JournalSize(const std::filesystem::path& journal) override {
    ++sharers_.counts.sizeLooks;
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(journal, missing);
    return missing ? 0 : size;
  }
  bool AppendToJournal(const std::filesystem::path& journal, std::string_view text) override {
    if (!journal_.is_open()) {
      ++sharers_.counts.journalOpens;
      journal_.clear();
      journal_.open(journal, std::ios::binary | std::ios::app);
    }
    journal_.write(text.data(), static_cast<std::streamsize>(text.size()));
    journal_.flush();
    return static_cast<bool>(journal_);
  }
  // A seed saved by this process's code, beside the stores, counts too.
  std::uint64_t Changes() override { return sharers_.changes + StateFilesSaved(); }
  void CountChange() override { ++sharers_.changes; }

 private:
  Sharers& sharers_;
  bool joined_ = false;
  std::ofstream journal_;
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

std::unique_ptr<StoreSharing> InProcessSharing(const std::filesystem::path& statePath) {
  return std::make_unique<InProcess>(SharersOf(statePath));
}

SharingCounts InProcessCounts(const std::filesystem::path& statePath) { return SharersOf(statePath).counts; }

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
  // Every change a store makes is counted: the count as it was means there
  // is nothing new to read, and costs no look at the files.
  if (open_ && sharing_->Changes() == changesSeen_) return;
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
  // The count first: whatever is counted after this is read by size below or
  // at the next catch-up.
  const std::uint64_t counted = sharing_->Changes();
  const std::uintmax_t size = sharing_->JournalSize(journalPath_);
  if (size != journalRead_) {
    // A journal that changed while the count did not: a writer died before
    // it counted its record, or the files were written from outside. The
    // other processes are told to look as well.
    const bool uncounted = !opening_ && counted == changesSeen_;
    ReadJournalTo(size);
    if (uncounted) sharing_->CountChange();
  }
  changesSeen_ = sharing_->Changes();
}

void Store::ReadJournalTo(std::uintmax_t size) {
  if (size < journalRead_) return Reopen("journal: shorter than what was read; read again");
  const std::string text = ReadRange(journalPath_, journalRead_, size);
  const Replay replay = ReplayJournal(text, journalRead_ == 0, state_, firewall_);
  if (!replay.error.empty()) Note("journal: " + replay.error);
  if (replay.stale) {
    // Met on opening: left over from a rewrite that was cut short, and the
    // state file has it all. Met later: the state file was written anew
    // meanwhile, so everything is read again.
    if (opening_) return TruncateJournal(0);
    return Reopen("journal: extends another state file; read again");
  }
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
  sharing_->CountChange();
}

void Store::Counted() {
  sharing_->CountChange();
  changesSeen_ = sharing_->Changes();  // under the lock: this store's own change is applied
}

void Store::Append(const std::string& record) {
  if (edited_) return WriteWhole();
  const std::string text = (journalRead_ == 0 ? JournalHeader(state_) + "\n" : std::string()) + record + "\n";
  if (!sharing_->AppendToJournal(journalPath_, text)) {
    Note("journal: cannot write");
    return;
  }
  journalRead_ += text.size();
  Counted();
}

// What was edited directly has no records: the whole state goes out, and
// the journal kept open went with the state file it extended.
void Store::WriteWhole() {
  edited_ = false;
  const std::string state = Serialize(firewall_);
  if (!Save(statePath_, state)) Note("state file: cannot write");
  state_ = IdentityOf(state);
  journalRead_ = 0;
  sharing_->Join();
  Counted();
}

void Store::Close() {
  if (!persistent() || !open_) return;
  sharing_->Lock();
  LockedCatchUp();
  const bool changed = edited_ || sharing_->JournalSize(journalPath_) > 0;
  if (sharing_->LeaveAlone()) {
    if (changed) {
      if (!Save(statePath_, firewall_)) Note("state file: cannot write");
      sharing_->CountChange();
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
