// The suite table and the basic suite that hands its suites out by name and version, counting
// every acquisition and release per command and for the host as a whole.
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"
#include "host/minimal_host.h"

namespace lustrovia::host {

namespace {
constexpr SPErr kSuiteNotFound = FourCharCode("S!Fd");
constexpr SPErr kBadParameter = FourCharCode("Parm");

// Joins name and version into the key under which a command counts its holds: "AEGP Stream Suite"
// and 11 give "AEGP Stream Suite 11", so two versions of one suite are held separately.
std::string SuiteKey(const std::string& name, int32_t version) {
  return name + " " + std::to_string(version);
}
}  // namespace

// Registering again swaps the table but reuses the entry, so a withheld suite stays withheld.
void SuiteTable::Register(const std::string& name, int32_t version, const void* table) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[{name, version}];
  entry.table = table;
  // A withholding made before the suite was registered waits in withheldUnregistered_; it moves
  // into the entry here.
  auto it = withheldUnregistered_.find({name, version});
  if (it != withheldUnregistered_.end()) {
    entry.withheld = true;
    withheldUnregistered_.erase(it);
  }
}

void SuiteTable::Unregister(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  entries_.erase({name, version});
}

void SuiteTable::Withhold(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({name, version});
  if (it != entries_.end()) {
    it->second.withheld = true;
  } else {
    withheldUnregistered_[{name, version}] = true;
  }
}

void SuiteTable::Restore(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({name, version});
  if (it != entries_.end()) it->second.withheld = false;
  withheldUnregistered_.erase({name, version});
}

void SuiteTable::RestoreAll() {
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : entries_) entry.withheld = false;
  withheldUnregistered_.clear();
  refuseNth_ = 0;
}

void SuiteTable::RefuseAcquisition(int64_t nth) {
  std::lock_guard lock(mutex_);
  refuseNth_ = nth > 0 ? nth : 0;
  // Counting restarts so that nth is relative to this call: with nth 2 the next acquisition goes
  // through, the second is refused and the third goes through again.
  acquireCalls_ = 0;
}

SuiteCounts SuiteTable::Totals() const {
  std::lock_guard lock(mutex_);
  return totals_;
}

const void* SuiteTable::Acquire(const std::string& name, int32_t version) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so requests for unknown or withheld suites also advance the staged
  // refusal.
  ++acquireCalls_;
  const void* table = nullptr;
  auto it = entries_.find({name, version});
  if (it != entries_.end() && !it->second.withheld) table = it->second.table;
  if (refuseNth_ > 0 && acquireCalls_ == refuseNth_) table = nullptr;
  if (table) {
    ++totals_.acquired;
  } else {
    ++totals_.refused;
  }
  return table;
}

void SuiteTable::NoteRelease(bool matched) {
  std::lock_guard lock(mutex_);
  if (matched) {
    ++totals_.released;
  } else {
    ++totals_.unmatchedReleases;
  }
}

namespace {

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  HostScope scope;
  // Cleared before any check, so a failed call leaves the caller with null instead of a stale
  // pointer.
  if (suite) *suite = nullptr;
  CommandContext* context = CurrentCommandContext();
  if (!name || !suite) return kBadParameter;
  if (!context || !context->host) return kSuiteNotFound;
  // Acquire takes and drops the table's own lock before the context's mutex is locked, so the two
  // are not nested.
  const void* table = context->host->suites().Acquire(name, version);
  std::lock_guard lock(context->mutex);
  if (!table) {
    ++context->report.suites.refused;
    return kSuiteNotFound;
  }
  ++context->report.suites.acquired;
  // Holds are counted, not flagged: a suite acquired twice takes two releases to match.
  ++context->heldSuites[SuiteKey(name, version)];
  *suite = table;
  return 0;
}

SPErr ReleaseSuite(const char* name, int32_t version) {
  HostScope scope;
  CommandContext* context = CurrentCommandContext();
  if (!name) return kBadParameter;
  if (!context || !context->host) return kSuiteNotFound;
  bool matched = false;
  {
    std::lock_guard lock(context->mutex);
    // Only the current command's holds are searched, so a suite acquired under another context
    // counts as unmatched here.
    auto it = context->heldSuites.find(SuiteKey(name, version));
    if (it != context->heldSuites.end() && it->second > 0) {
      matched = true;
      if (--it->second == 0) context->heldSuites.erase(it);
      ++context->report.suites.released;
    } else {
      ++context->report.suites.unmatchedReleases;
    }
  }
  context->host->suites().NoteRelease(matched);
  return matched ? 0 : kSuiteNotFound;
}

// A null on either side compares unequal, even null with null.
SPBoolean IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0 ? 1 : 0; }

// A size of 0 is requested as 1 byte, since malloc(0) may return null and would be reported as out
// of memory.
SPErr AllocateBlock(size_t size, void** block) {
  if (!block) return kBadParameter;
  *block = std::malloc(size ? size : 1);
  return *block ? 0 : FourCharCode("!MEM");
}

SPErr FreeBlock(void* block) {
  std::free(block);
  return 0;
}

SPErr ReallocateBlock(void* block, size_t size, void** newBlock) {
  if (!newBlock) return kBadParameter;
  void* moved = std::realloc(block, size ? size : 1);
  // On failure the old block is still valid and still the caller's; *newBlock is left untouched.
  if (!moved) return FourCharCode("!MEM");
  *newBlock = moved;
  return 0;
}

SPErr Undefined() { return FourCharCode("!IMP"); }

// Initialised by position, so the order must follow the members of SPBasicSuite.
SPBasicSuite gBasicSuite = {&AcquireSuite, &ReleaseSuite,    &IsEqual,  &AllocateBlock,
                            &FreeBlock,    &ReallocateBlock, &Undefined};

}  // namespace

// Every host returns this same table; its functions find their host through the current command
// context.
SPBasicSuite* MinimalHost::basicSuite() { return &gBasicSuite; }

}  // namespace lustrovia::host
