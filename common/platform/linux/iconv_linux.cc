#include "common/platform/linux/iconv_linux.h"

#include <string>
#include <utility>
#include <vector>

namespace comm {
namespace platform {
namespace {

// Opening a descriptor costs about as much as converting a few kilobytes, and
// most texts that cross the HIS boundary are far shorter, so each thread keeps
// the few descriptors it has used. A descriptor is never shared between
// threads, which iconv does not allow.
class IconvCache {
 public:
  // The descriptor for `from` -> `to`, reset to its initial state; null when
  // iconv does not know one of the sets.
  iconv_t Get(const std::string& to, const std::string& from) {
    for (Entry& entry : entries_) {
      if (entry.to == to && entry.from == from) {
        iconv(entry.cd.get(), nullptr, nullptr, nullptr, nullptr);
        return entry.cd.get();
      }
    }
    IconvHolder cd(to.c_str(), from.c_str());
    if (!cd.valid()) return nullptr;
    // A host that converts through many sets must not grow this without end.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{to, from, std::move(cd)});
    return entries_.back().cd.get();
  }

 private:
  static constexpr size_t kMaxEntries = 8;
  struct Entry {
    std::string to;
    std::string from;
    IconvHolder cd;
  };
  std::vector<Entry> entries_;
};

}  // namespace

// The descriptor between one of our own encodings and `charset`; null when
// iconv does not know the set.
iconv_t CachedDescriptor(const char* ours, const std::string& charset,
                         bool to_charset) {
  thread_local IconvCache cache;
  return to_charset ? cache.Get(charset, ours) : cache.Get(ours, charset);
}

}  // namespace platform
}  // namespace comm
