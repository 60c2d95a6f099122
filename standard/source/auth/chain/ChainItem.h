#ifndef STANDARD_SOURCE_AUTH_CHAIN_CHAINITEM_H_
#define STANDARD_SOURCE_AUTH_CHAIN_CHAINITEM_H_

#include <memory>
#include <utility>

namespace varno {

// One link of a chain of steps. Owns the rest of the chain, so destroying
// the first item destroys them all.
class ChainItem {
 public:
  ChainItem() = default;
  virtual ~ChainItem() = default;
  ChainItem(const ChainItem&) = delete;
  ChainItem& operator=(const ChainItem&) = delete;

  ChainItem* next() const { return next_.get(); }

 protected:
  void SetNext(std::unique_ptr<ChainItem> next) { next_ = std::move(next); }

 private:
  std::unique_ptr<ChainItem> next_;
};

// Makes chains.
class ChainBuilder {
 public:
  virtual ~ChainBuilder() = default;

  // The first item of a new chain, owned by the caller; null for no chain.
  virtual std::unique_ptr<ChainItem> Build() = 0;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_CHAIN_CHAINITEM_H_
