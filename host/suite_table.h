// The suites the host hands out by name and version, and the basic suite's counts.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

// Acquisition and release counts of the basic suite.
struct SuiteCounts {
  int64_t acquired = 0;           // successful AcquireSuite calls
  int64_t released = 0;           // ReleaseSuite calls that matched an acquisition
  int64_t refused = 0;            // AcquireSuite calls answered with an error (unknown or withheld)
  int64_t unmatchedReleases = 0;  // ReleaseSuite of a suite not held
};

// The suites the host hands out by name and version. The host registers its own (iterate 1,
// world 2, param utils 3, AEGP utility 13); others (the project-level suites) are registered by
// whoever implements them. Thread-safe.
class SuiteTable {
 public:
  // table must stay valid while registered. A second registration replaces the first.
  void Register(const std::string& name, int32_t version, const void* table);
  void Unregister(const std::string& name, int32_t version);
  // A withheld suite is refused as if the host did not have it.
  void Withhold(const std::string& name, int32_t version);
  void Restore(const std::string& name, int32_t version);
  void RestoreAll();
  // Refuse the n-th AcquireSuite call (of any suite) from now, 1-based; 0 turns it off.
  void RefuseAcquisition(int64_t nth);
  // Host-wide totals since the host was created.
  SuiteCounts Totals() const;

  // Used by the basic suite: the table to hand out (null when refused, counted either way),
  // and the count of a release (matched: the suite was held by the releasing command).
  const void* Acquire(const std::string& name, int32_t version);
  void NoteRelease(bool matched);

 private:
  struct Entry {
    const void* table = nullptr;
    bool withheld = false;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int32_t>, Entry> entries_;
  std::map<std::pair<std::string, int32_t>, bool> withheldUnregistered_;
  int64_t refuseNth_ = 0;
  int64_t acquireCalls_ = 0;
  SuiteCounts totals_;
  friend struct CommandContext;
  friend class MinimalHost;
};

}  // namespace lustrovia::host
